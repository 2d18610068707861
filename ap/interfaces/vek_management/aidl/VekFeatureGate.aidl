package com.norvale.android.wearable.zandrel.vek.aidl;

/**
 * Whether a feature gate of the running firmware is enabled.
 */
@VintfStability
parcelable VekFeatureGate {
    boolean enabled;
}
