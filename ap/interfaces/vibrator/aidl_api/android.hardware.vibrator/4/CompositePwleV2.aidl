// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@VintfStability
parcelable CompositePwleV2 {
    android.hardware.vibrator.PwleV2Primitive[] pwlePrimitives;
}
