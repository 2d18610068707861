package vendor.norvale_hathwick.healthservices;

/** The aggregation to start when a goal is reached. */
@VintfStability
parcelable AggregationTransitionConfig {
    DataTypeGoal goal;
    AggregationConfig aggregationConfig;
}
