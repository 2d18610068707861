package vendor.norvale_hathwick.healthservices;

/** Automatic start of one exercise type, with its detection latency. */
@VintfStability
parcelable AutoStartConfig {
    ExerciseType exerciseType = ExerciseType.NONE;
    long latencyMs;
}
