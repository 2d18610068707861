package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.RangingResult;

/** The stack's end of a session: opened, open failed, a result, closed. */
@VintfStability
interface IBluetoothChannelSoundingSessionCallback {
    void onOpened(int reason);
    void onOpenFailed(int reason);
    void onResult(in RangingResult result);
    void onClose(int reason);
}
