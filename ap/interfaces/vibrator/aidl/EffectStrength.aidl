package android.hardware.vibrator;

/**
 * How strongly a prebaked effect plays. The numbers are fixed here:
 * declaration order from 0 (a server takes values from 3 up as unknown).
 */
@VintfStability
@Backing(type="byte")
enum EffectStrength {
    LIGHT = 0,
    MEDIUM = 1,
    STRONG = 2,
}
