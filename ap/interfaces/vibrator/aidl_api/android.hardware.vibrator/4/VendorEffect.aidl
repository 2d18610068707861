// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.vibrator;

@VintfStability
parcelable VendorEffect {
    android.os.PersistableBundle vendorData;
    android.hardware.vibrator.EffectStrength strength = EffectStrength.MEDIUM;
    float scale;
    float vendorScale;
}
