package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.ComplexNumber;

/**
 * The phase-correction terms of one antenna path: entry i is the term
 * measured at step i of the procedure; the quality indicators go in step
 * order too.
 */
@VintfStability
parcelable StepTonePct {
    ComplexNumber[] tonePcts;
    byte[] toneQualityIndicator;
}
