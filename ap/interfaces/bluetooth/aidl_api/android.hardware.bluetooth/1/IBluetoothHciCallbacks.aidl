// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth;

@VintfStability
interface IBluetoothHciCallbacks {
    void aclDataReceived(in byte[] data);
    void hciEventReceived(in byte[] event);
    void initializationComplete(in android.hardware.bluetooth.Status status);
    void isoDataReceived(in byte[] data);
    void scoDataReceived(in byte[] data);
}
