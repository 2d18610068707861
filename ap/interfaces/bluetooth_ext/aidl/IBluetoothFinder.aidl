package vendor.norvale.bluetooth_ext;

/**
 * Powered-off finder mode: whether the controller is to be left finding
 * when the device shuts down, and the precomputed finder keys it is loaded
 * with (20 bytes a key).
 */
@VintfStability
interface IBluetoothFinder {
    void setPoweredOffMode(boolean enable);
    void sendPrecomputedKeys(in byte[] keys);
}
