package vendor.norvale_hathwick.healthservices;

/** Statistics of a metric. An aggregation id of -1 means no segment. */
@VintfStability
parcelable StatsData {
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    long elapsedTimeSinceBootNanos;
    StatsValue value;
    int aggregationId = -1;
}
