// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@Backing(type="int")
@VintfStability
enum VexlpError {
    NONE = 0,
    FAILED = 1,
    INVALID_ARGUMENT = 2,
    INVALID_STATE = 3,
    NO_MEMORY = 4,
    NOT_SUPPORTED = 5,
    TIMED_OUT = 6,
    BUSY = 7,
}
