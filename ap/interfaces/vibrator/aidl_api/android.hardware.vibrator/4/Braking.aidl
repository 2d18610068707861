// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@Backing(type="int")
@VintfStability
enum Braking {
    NONE = 0,
    CLAB = 1,
}
