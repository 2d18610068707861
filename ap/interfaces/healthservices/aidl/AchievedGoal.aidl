package vendor.norvale_hathwick.healthservices;

/** A goal that was reached, and when. */
@VintfStability
parcelable AchievedGoal {
    DataTypeGoal goal;
    long elapsedTimeSinceBootNanos;
}
