package android.hardware.vibrator;

/** A PWLE segment that ramps amplitude and frequency over a duration. */
@VintfStability
parcelable ActivePwle {
    float startAmplitude;
    float startFrequency;
    float endAmplitude;
    float endFrequency;
    int duration;
}
