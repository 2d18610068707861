package vendor.norvale_hathwick.healthservices;

/** The value a metric's running total starts from. */
@VintfStability
parcelable MetricOffset {
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    MetricValue offsetValue;
}
