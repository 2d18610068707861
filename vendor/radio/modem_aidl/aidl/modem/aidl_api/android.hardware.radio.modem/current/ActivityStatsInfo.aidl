// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
parcelable ActivityStatsInfo {
    int sleepModeTimeMs;
    int idleModeTimeMs;
    android.hardware.radio.modem.ActivityStatsTechSpecificInfo[] techSpecificInfo;
}
