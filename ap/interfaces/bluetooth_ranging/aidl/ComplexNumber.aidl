package android.hardware.bluetooth.ranging;

/** A complex number: real and imaginary part. */
@VintfStability
parcelable ComplexNumber {
    double real;
    double imaginary;
}
