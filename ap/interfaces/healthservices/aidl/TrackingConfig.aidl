package vendor.norvale_hathwick.healthservices;

/**
 * How an exercise is tracked: its type, GPS control, report latency and
 * offloaded communications.
 */
@VintfStability
parcelable TrackingConfig {
    ExerciseType exerciseType = ExerciseType.NONE;
    boolean useGps;
    int maxReportLatencyMs;
    boolean offloadedWearCommunications;
}
