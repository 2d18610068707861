// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@Backing(type="byte")
@VintfStability
enum EffectStrength {
    LIGHT = 0,
    MEDIUM = 1,
    STRONG = 2,
}
