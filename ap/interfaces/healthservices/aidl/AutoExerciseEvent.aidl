package vendor.norvale_hathwick.healthservices;

/** An automatic pause or resume (0), stop (1) or start (2) of an exercise. */
@VintfStability
parcelable AutoExerciseEvent {
    long elapsedTimeSinceBootNanos;
    int value;
    byte activityKind;
    int eventType;
}
