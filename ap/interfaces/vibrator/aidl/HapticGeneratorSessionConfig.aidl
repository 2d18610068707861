package android.hardware.vibrator;

/** The configuration of a haptic-generator session: the vibrators it drives. */
@VintfStability
parcelable HapticGeneratorSessionConfig {
    int[] vibratorIds;
}
