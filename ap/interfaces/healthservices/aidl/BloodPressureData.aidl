package vendor.norvale_hathwick.healthservices;

/** One blood-pressure reading. */
@VintfStability
parcelable BloodPressureData {
    long elapsedTimeSinceBootNanos;
    float systolic;
    float diastolic;
}
