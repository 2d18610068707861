package com.norvale.android.wearable.zandrel.vek.aidl;

/**
 * Server-side configuration for one Kolvar flag package: the package's name
 * and its flags (booleans, longs and doubles keyed by parameter name).
 */
@VintfStability
parcelable DynamicConfiguration {
    String packageName;
    PersistableBundle flags;
}

/**
 * Whether a feature gate of the running firmware is enabled.
 */
@VintfStability
parcelable VekFeatureGate {
    boolean enabled;
}

/**
 * An MCU logging event for a listener: its payload bytes.
 */
@VintfStability
parcelable VekSkorvelEventPii {
    byte[] payload;
}
