// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBluetoothFinder {
    void setPoweredOffMode(in boolean enable);
    void sendPrecomputedKeys(in byte[] keys);
}
