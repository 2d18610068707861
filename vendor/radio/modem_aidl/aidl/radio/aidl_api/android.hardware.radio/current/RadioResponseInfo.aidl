// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio;

@VintfStability
parcelable RadioResponseInfo {
    android.hardware.radio.RadioResponseType type = RadioResponseType.SOLICITED;
    int serial;
    android.hardware.radio.RadioError error = RadioError.NONE;
}
