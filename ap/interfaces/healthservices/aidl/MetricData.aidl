package vendor.norvale_hathwick.healthservices;

/** One metric sample. An aggregation id of -1 means the sample belongs to no segment. */
@VintfStability
parcelable MetricData {
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    long elapsedTimeSinceBootNanos;
    MetricValue value;
    int accuracy;
    int aggregationId = -1;
}
