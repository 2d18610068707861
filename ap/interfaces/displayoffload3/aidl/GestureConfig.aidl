package vendor.norvale_hathwick.displayoffload3;

/** Wrist-tilt gestures of the MCU while it holds the display. */
@VintfStability
parcelable GestureConfig {
    boolean wakeOnTilt;
    boolean interactiveOnTilt;
}
