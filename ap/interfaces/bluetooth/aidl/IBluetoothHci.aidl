package android.hardware.bluetooth;

import android.hardware.bluetooth.IBluetoothHciCallbacks;

/**
 * The Bluetooth HCI interface that the HAL serves to the stack, with the
 * server stub (BnBluetoothHci) and the client proxy (BpBluetoothHci).
 */
@VintfStability
interface IBluetoothHci {
    void close();
    void initialize(in IBluetoothHciCallbacks callback);
    void sendAclData(in byte[] data);
    void sendHciCommand(in byte[] command);
    void sendIsoData(in byte[] data);
    void sendScoData(in byte[] data);
}
