package vendor.norvale.bluetooth_ext;

/**
 * The controller's EWP logging, switched on with the caller's 16-bit value
 * (0 to 0xFFFF) and off again.
 */
@VintfStability
interface IBluetoothEwp {
    void enableEwp(int value);
    void disableEwp();
}
