// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.data;

@VintfStability
parcelable SetupDataCallResult {
    int cause;
    long suggestedRetryTime;
    int cid;
    int active;
    int type;
    String ifname;
    android.hardware.radio.data.LinkAddress[] addresses;
    String[] dnses;
    String[] gateways;
    String[] pcscf;
    int mtuV4;
    int mtuV6;
    int pduSessionId;
}
