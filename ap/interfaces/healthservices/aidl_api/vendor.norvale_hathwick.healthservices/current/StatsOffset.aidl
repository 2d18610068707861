// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable StatsOffset {
    vendor.norvale_hathwick.healthservices.DataType dataType = DataType.PASSIVE_STEP_COUNT;
    int numSampleDataPoints;
    long activeTrackingDurationMs;
    vendor.norvale_hathwick.healthservices.StatsValue offsetValues;
}
