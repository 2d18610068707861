// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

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
