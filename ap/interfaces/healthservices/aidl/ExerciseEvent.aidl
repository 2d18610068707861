package vendor.norvale_hathwick.healthservices;

/** An event of the exercise in progress. */
@VintfStability
parcelable ExerciseEvent {
    long elapsedTimeSinceBootNanos;
    int eventType;
}
