// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable StatsData {
    vendor.norvale_hathwick.healthservices.DataType dataType = DataType.PASSIVE_STEP_COUNT;
    long elapsedTimeSinceBootNanos;
    vendor.norvale_hathwick.healthservices.StatsValue value;
    int aggregationId = -1;
}
