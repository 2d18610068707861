// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
parcelable ActivityStatsTechSpecificInfo {
    int rat;
    int frequencyRange;
    int[] txmModetimeMs;
    int rxModeTimeMs;
}
