package android.hardware.bluetooth.ranging;

/**
 * Data that a device's HAL hands its peer (through the stack) or receives
 * from it: the 16 bytes of a characteristic UUID in order and an opaque
 * value whose meaning the UUID fixes.
 */
@VintfStability
parcelable VendorSpecificData {
    byte[] characteristicUuid;
    byte[] opaqueValue;
}
