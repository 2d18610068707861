package vendor.norvale.bluetooth_ext;

/**
 * How confident the controller is, from the RSSI of a connection, that the
 * peer is approaching.
 */
@VintfStability
@Backing(type="byte")
enum ConfidenceLevel {
    NONE = 0,
    LOW = 1,
    MEDIUM = 2,
    HIGH = 3,
}
