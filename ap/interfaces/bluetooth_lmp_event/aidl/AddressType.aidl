package android.hardware.bluetooth.lmp_event;

/**
 * The type of a peer's Bluetooth address, passed to the controller as it
 * stands.
 */
@VintfStability
@Backing(type="byte")
enum AddressType {
    PUBLIC = 0,
    RANDOM = 1,
}
