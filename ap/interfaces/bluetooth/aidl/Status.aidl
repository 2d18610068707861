package android.hardware.bluetooth;

/**
 * Results of the Bluetooth HCI interface's initialisation.
 */
@VintfStability
@Backing(type="int")
enum Status {
    SUCCESS = 0,
    ALREADY_INITIALIZED = 1,
    UNABLE_TO_OPEN_INTERFACE = 2,
    HARDWARE_INITIALIZATION_ERROR = 3,
    UNKNOWN = 4,
}
