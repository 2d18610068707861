// An interface definition in normal form, written by aidl_generate.py: never edit it.
package com.norvale.android.wearable.zandrel.vek.aidl;

@VintfStability
interface IVekManagementService {
    void updateDynamicConfiguration(in com.norvale.android.wearable.zandrel.vek.aidl.DynamicConfiguration dynamicConfiguration);
    void requestReboot();
    void addSkorvelEventListener(in com.norvale.android.wearable.zandrel.vek.aidl.IVekSkorvelEventListener listener);
    @nullable com.norvale.android.wearable.zandrel.vek.aidl.VekFeatureGate isVekFeatureEnabled(in int featureId);
}
