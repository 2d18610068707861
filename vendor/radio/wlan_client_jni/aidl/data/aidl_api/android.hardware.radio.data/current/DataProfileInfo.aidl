// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.data;

@VintfStability
parcelable DataProfileInfo {
    int profileId;
    String apn;
    int protocol;
    int roamingProtocol;
    int authType;
    String user;
    String password;
    int type;
    int maxConnsTime;
    int maxConns;
    int waitTime;
    boolean enabled;
    int supportedApnTypesBitmap;
    int bearerBitmap;
    int mtuV4;
    int mtuV6;
    boolean preferred;
    boolean persistent;
    boolean alwaysOn;
}
