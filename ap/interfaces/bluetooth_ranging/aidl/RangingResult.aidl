package android.hardware.bluetooth.ranging;

/**
 * The result of one procedure: the distance and its error in metres, the
 * angles and their errors in degrees, the delay spread in metres and the
 * confidence level in percent.
 */
@VintfStability
parcelable RangingResult {
    double resultMeters;
    double errorMeters;
    double azimuthDegrees;
    double errorAzimuthDegrees;
    double altitudeDegrees;
    double errorAltitudeDegrees;
    double delaySpreadMeters;
    byte confidenceLevel;
    long timestampNanos;
}
