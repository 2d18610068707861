// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth;

@Backing(type="int")
@VintfStability
enum Status {
    SUCCESS = 0,
    ALREADY_INITIALIZED = 1,
    UNABLE_TO_OPEN_INTERFACE = 2,
    HARDWARE_INITIALIZATION_ERROR = 3,
    UNKNOWN = 4,
}
