package android.hardware.bluetooth;

import android.hardware.bluetooth.Status;

/**
 * The stack's callbacks of the Bluetooth HCI interface, with the server stub
 * (BnBluetoothHciCallbacks) and the client proxy (BpBluetoothHciCallbacks).
 */
@VintfStability
interface IBluetoothHciCallbacks {
    void aclDataReceived(in byte[] data);
    void hciEventReceived(in byte[] event);
    void initializationComplete(in Status status);
    void isoDataReceived(in byte[] data);
    void scoDataReceived(in byte[] data);
}
