package vendor.norvale_hathwick.displayoffload3;

/** The display state handed to the MCU with the display and returned with it. */
@VintfStability
parcelable DisplayControlState {
    float displayBrightness;
    DisplayPowerMode displayPowerMode = DisplayPowerMode.OFF;
}
