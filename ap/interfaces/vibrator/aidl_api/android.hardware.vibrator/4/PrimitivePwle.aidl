// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@VintfStability
union PrimitivePwle {
    android.hardware.vibrator.ActivePwle active;
    android.hardware.vibrator.BrakingPwle braking;
}
