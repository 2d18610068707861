package vendor.norvale.bluetooth_ext;

/**
 * The controller's judgement of a scanned peer against the RSSI threshold of
 * its presence report.
 */
@VintfStability
@Backing(type="byte")
enum PresenceReport {
    UNSPECIFIED = 0,
    ABSENCE = 1,
    PRESENCE = 2,
}
