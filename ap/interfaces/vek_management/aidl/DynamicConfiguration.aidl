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
