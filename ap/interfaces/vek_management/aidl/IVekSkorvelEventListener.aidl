package com.norvale.android.wearable.zandrel.vek.aidl;

import com.norvale.android.wearable.zandrel.vek.aidl.VekSkorvelEventPii;

/**
 * The listener a client gives for MCU logging events (two-way calls).
 */
@VintfStability
interface IVekSkorvelEventListener {
    void onVekSkorvelEvent(in VekSkorvelEventPii event);
}
