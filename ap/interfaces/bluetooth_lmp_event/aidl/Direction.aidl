package android.hardware.bluetooth.lmp_event;

/**
 * Whether the controller sent (TX) or received (RX) the reported
 * link-layer event.
 */
@VintfStability
@Backing(type="byte")
enum Direction {
    TX = 0,
    RX = 1,
}
