package vendor.ovt.hardware.iwlan;

/** The service's answer frame: kind, the request's serial, the error. */
@VintfStability
parcelable IWlanResponseInfo {
    int type;
    int serial;
    int error;
}

/** The data registration state over WLAN. */
@VintfStability
parcelable IWlanDataRegStateResult {
    int regState;
    int reasonForDenial;
}

/** The networks qualified for one kind of APN. */
@VintfStability
parcelable QualifiedNetworks {
    int apnType;
    int[] networks;
}
