// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
parcelable RadioCapability {
    int session;
    int phase;
    int raf;
    String logicalModemUuid;
    int status;
}
