// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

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
