package vendor.norvale_hathwick.healthservices;

/**
 * The statistics a metric's statistics start from, with the samples and time
 * behind them.
 */
@VintfStability
parcelable StatsOffset {
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    int numSampleDataPoints;
    long activeTrackingDurationMs;
    StatsValue offsetValues;
}
