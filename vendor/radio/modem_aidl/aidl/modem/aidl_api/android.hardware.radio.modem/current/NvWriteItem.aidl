// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
parcelable NvWriteItem {
    int itemId;
    String value;
}
