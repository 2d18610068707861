// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.gestures;

@Backing(type="int")
@VintfStability
enum GestureType {
    DOUBLE_PINCH = 1,
    WRIST_TURN = 2,
    EXPERIMENTAL = 3,
    EXPERIMENTAL_PALM_UP = 4,
    DOUBLE_PINCH_PALM_UP = 5,
}
