// An interface definition in normal form, written by aidl_generate.py: never edit it.
package com.norvale.android.wearable.zandrel.vek.aidl;

@VintfStability
interface IVekSkorvelEventListener {
    void onVekSkorvelEvent(in com.norvale.android.wearable.zandrel.vek.aidl.VekSkorvelEventPii event);
}
