package vendor.norvale_hathwick.healthservices;

/** An aggregation with its id and the time it started. */
@VintfStability
parcelable AggregationConfigWithStartInfo {
    int id;
    long elapsedTimeSinceBootNanos;
    AggregationConfig aggregationConfig;
}
