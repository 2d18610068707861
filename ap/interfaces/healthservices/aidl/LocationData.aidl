package vendor.norvale_hathwick.healthservices;

/** One location fix. */
@VintfStability
parcelable LocationData {
    long elapsedTimeSinceBootNanos;
    double latitude;
    double longitude;
    double altitude;
    float speed;
    float bearing;
    float horizontalAccuracy;
    int aggregationId = -1;
}
