package android.hardware.vibrator;

/** The greatest output acceleration a vibrator reaches at one frequency. */
@VintfStability
parcelable FrequencyAccelerationMapEntry {
    float frequencyHz;
    float maxOutputAccelerationGs;
}
