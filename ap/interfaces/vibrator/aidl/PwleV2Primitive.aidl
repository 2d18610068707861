package android.hardware.vibrator;

/** One point of a PWLE V2 composition. */
@VintfStability
parcelable PwleV2Primitive {
    float amplitude;
    float frequencyHz;
    int timeMillis;
}
