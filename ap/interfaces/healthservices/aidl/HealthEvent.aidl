package vendor.norvale_hathwick.healthservices;

/** A health event (sleep, heart-rate notifications) with the metrics behind it. */
@VintfStability
parcelable HealthEvent {
    long elapsedTimeSinceBootNanos;
    int healthEventType;
    MetricData[] metrics;
}
