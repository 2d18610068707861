package android.hardware.vibrator;

import android.hardware.vibrator.CompositePrimitive;

/** One entry of a composition: a delay before it, its primitive and scale. */
@VintfStability
parcelable CompositeEffect {
    int delayMs;
    CompositePrimitive primitive = CompositePrimitive.NOOP;
    float scale;
}
