// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
parcelable StepTonePct {
    android.hardware.bluetooth.ranging.ComplexNumber[] tonePcts;
    byte[] toneQualityIndicator;
}
