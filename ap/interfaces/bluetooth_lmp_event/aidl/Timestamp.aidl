package android.hardware.bluetooth.lmp_event;

/**
 * The moment of a reported link-layer event: on the application processor's
 * clock (the time the kernel latched at the controller's time-sync toggle,
 * less the event's offset) and on the controller's Bluetooth clock.
 */
@VintfStability
parcelable Timestamp {
    long systemTime;
    long bluetoothTime;
}
