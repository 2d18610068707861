// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBluetoothEwp {
    void enableEwp(in int value);
    void disableEwp();
}
