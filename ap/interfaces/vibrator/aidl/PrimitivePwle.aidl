package android.hardware.vibrator;

import android.hardware.vibrator.ActivePwle;
import android.hardware.vibrator.BrakingPwle;

/** One segment of a PWLE composition. */
@VintfStability
union PrimitivePwle {
    ActivePwle active;
    BrakingPwle braking;
}
