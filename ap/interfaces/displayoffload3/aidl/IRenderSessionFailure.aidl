package vendor.norvale_hathwick.displayoffload3;

/** Told when an open render session fails on the MCU. */
@VintfStability
oneway interface IRenderSessionFailure {
    void onFailed(String reason);
}
