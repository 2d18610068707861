// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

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
