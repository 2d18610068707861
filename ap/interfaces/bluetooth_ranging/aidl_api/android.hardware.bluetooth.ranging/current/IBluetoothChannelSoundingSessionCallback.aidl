// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
interface IBluetoothChannelSoundingSessionCallback {
    void onOpened(in int reason);
    void onOpenFailed(in int reason);
    void onResult(in android.hardware.bluetooth.ranging.RangingResult result);
    void onClose(in int reason);
}
