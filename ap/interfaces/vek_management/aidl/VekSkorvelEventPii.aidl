package com.norvale.android.wearable.zandrel.vek.aidl;

/**
 * An MCU logging event for a listener: its payload bytes.
 */
@VintfStability
parcelable VekSkorvelEventPii {
    byte[] payload;
}
