// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio;

@Backing(type="int")
@VintfStability
enum RadioError {
    NONE = 0,
    RADIO_NOT_AVAILABLE = 1,
    GENERIC_FAILURE = 2,
    PASSWORD_INCORRECT = 3,
    REQUEST_NOT_SUPPORTED = 6,
    NO_MEMORY = 37,
    INTERNAL_ERR = 38,
    SYSTEM_ERR = 39,
    MODEM_ERR = 40,
    INVALID_STATE = 41,
}
