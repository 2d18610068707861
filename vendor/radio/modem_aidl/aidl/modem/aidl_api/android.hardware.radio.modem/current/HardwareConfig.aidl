// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
parcelable HardwareConfig {
    int type;
    String uuid;
    int state;
}
