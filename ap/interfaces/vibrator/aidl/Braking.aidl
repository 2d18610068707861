package android.hardware.vibrator;

/**
 * Braking of a PWLE segment. The numbers are fixed here: declaration order
 * from 0.
 */
@VintfStability
@Backing(type="int")
enum Braking {
    NONE = 0,
    CLAB = 1,
}
