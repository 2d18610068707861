package vendor.norvale_hathwick.healthservices;

/** Golf shot detection parameters (not used by this device). */
@VintfStability
parcelable GolfShotDetectionParams {
    int swingType;
}
