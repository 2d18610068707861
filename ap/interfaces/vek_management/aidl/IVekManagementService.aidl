package com.norvale.android.wearable.zandrel.vek.aidl;

import com.norvale.android.wearable.zandrel.vek.aidl.DynamicConfiguration;
import com.norvale.android.wearable.zandrel.vek.aidl.IVekSkorvelEventListener;
import com.norvale.android.wearable.zandrel.vek.aidl.VekFeatureGate;

/**
 * The MCU management service of mcu_supervisord: dynamic configuration of
 * the MCU's flag packages, MCU restarts and firmware feature gates. All
 * methods are two-way.
 */
@VintfStability
interface IVekManagementService {
    void updateDynamicConfiguration(in DynamicConfiguration dynamicConfiguration);
    void requestReboot();
    void addSkorvelEventListener(in IVekSkorvelEventListener listener);
    @nullable VekFeatureGate isVekFeatureEnabled(int featureId);
}
