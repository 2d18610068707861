package vendor.norvale_hathwick.displayoffload3;

/** The system features the MCU supports. */
@VintfStability
parcelable SystemFeatureFlags {
    int flags;
}
