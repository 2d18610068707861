// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable AggregationTransitionConfig {
    vendor.norvale_hathwick.healthservices.DataTypeGoal goal;
    vendor.norvale_hathwick.healthservices.AggregationConfig aggregationConfig;
}
