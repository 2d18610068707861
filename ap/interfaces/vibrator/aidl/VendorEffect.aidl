package android.hardware.vibrator;

import android.hardware.vibrator.EffectStrength;

/** An effect described by vendor data. */
@VintfStability
parcelable VendorEffect {
    PersistableBundle vendorData;
    EffectStrength strength = EffectStrength.MEDIUM;
    float scale;
    float vendorScale;
}
