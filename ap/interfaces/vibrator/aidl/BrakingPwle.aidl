package android.hardware.vibrator;

import android.hardware.vibrator.Braking;

/** A PWLE segment that brakes for a duration. */
@VintfStability
parcelable BrakingPwle {
    Braking braking = Braking.NONE;
    int duration;
}
