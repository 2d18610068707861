package android.hardware.radio.data;

/** A link address of a data call. */
@VintfStability
parcelable LinkAddress {
    String address;
    int addressProperties;
    long deprecationTime;
    long expirationTime;
}

/** A network slice. */
@VintfStability
parcelable SliceInfo {
    byte sliceServiceType;
    int sliceDifferentiator;
    byte mappedHplmnSst;
    int mappedHplmnSd;
    int status;
}

/** The profile a data call is set up with. */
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

/** The state of one data call. */
@VintfStability
parcelable SetupDataCallResult {
    int cause;
    long suggestedRetryTime;
    int cid;
    int active;
    int type;
    String ifname;
    LinkAddress[] addresses;
    String[] dnses;
    String[] gateways;
    String[] pcscf;
    int mtuV4;
    int mtuV6;
    int pduSessionId;
}
