package vendor.norvale_hathwick.displayoffload3;

/**
 * Brightness configuration for the MCU: the display timeout and the always-on
 * and interactive brightness curves (lux points paired with brightness values,
 * equally long).
 */
@VintfStability
parcelable BrightnessConfig {
    int displayTimeoutMs;
    float[] aodLux;
    float[] interactiveLux;
    float[] aodBrightness;
    float[] interactiveBrightness;
}
