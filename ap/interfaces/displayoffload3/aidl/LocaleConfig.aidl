package vendor.norvale_hathwick.displayoffload3;

/**
 * Number-formatting symbols of the user's locale for the numbers the MCU
 * formats: signs and separators of at most four UTF-8 bytes each, group sizes
 * and the ten digit symbols.
 */
@VintfStability
parcelable LocaleConfig {
    String plusSign;
    String minusSign;
    String decimalSeparator;
    String groupingSeparator;
    byte groupSizePrimary;
    byte groupSizeSecondary;
    byte groupSizeMin;
    int[] digits;
}
