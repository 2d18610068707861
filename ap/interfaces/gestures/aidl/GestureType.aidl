package vendor.norvale_hathwick.gestures;

/**
 * The MCU's one-handed gestures, by the number its sensor reports. 1, 2 and
 * 5 can be subscribed to; 3 and 4 are the experimental models' gestures.
 */
@VintfStability
@Backing(type="int")
enum GestureType {
    DOUBLE_PINCH = 1,
    WRIST_TURN = 2,
    EXPERIMENTAL = 3,
    EXPERIMENTAL_PALM_UP = 4,
    DOUBLE_PINCH_PALM_UP = 5,
}
