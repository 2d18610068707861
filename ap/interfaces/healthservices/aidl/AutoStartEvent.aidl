package vendor.norvale_hathwick.healthservices;

/** The event an automatic start detection reports. */
@VintfStability
parcelable AutoStartEvent {
    ExerciseType exerciseType = ExerciseType.NONE;
    long elapsedTimeSinceBootNanos;
}
