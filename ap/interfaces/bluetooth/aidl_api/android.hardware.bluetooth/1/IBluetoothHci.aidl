// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth;

@VintfStability
interface IBluetoothHci {
    void close();
    void initialize(in android.hardware.bluetooth.IBluetoothHciCallbacks callback);
    void sendAclData(in byte[] data);
    void sendHciCommand(in byte[] command);
    void sendIsoData(in byte[] data);
    void sendScoData(in byte[] data);
}
