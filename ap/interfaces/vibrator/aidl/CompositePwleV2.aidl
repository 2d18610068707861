package android.hardware.vibrator;

import android.hardware.vibrator.PwleV2Primitive;

/** A PWLE V2 waveform: its points in order. */
@VintfStability
parcelable CompositePwleV2 {
    PwleV2Primitive[] pwlePrimitives;
}
