// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@VintfStability
parcelable ActivePwle {
    float startAmplitude;
    float startFrequency;
    float endAmplitude;
    float endFrequency;
    int duration;
}
