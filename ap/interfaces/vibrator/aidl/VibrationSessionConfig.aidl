package android.hardware.vibrator;

/** The configuration of a vibration session (nothing configurable yet). */
@VintfStability
parcelable VibrationSessionConfig {
}
