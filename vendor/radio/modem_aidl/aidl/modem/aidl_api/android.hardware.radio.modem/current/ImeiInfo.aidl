// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
parcelable ImeiInfo {
    int type;
    String imei;
    String svn;
}
