package vendor.norvale_hathwick.displayoffload3;

/** The answer to getOffloadCycleStats; with an error code the statistics are all defaults. */
@VintfStability
oneway interface IDisplayOffloadCycleStatsCallback {
    @Backing(type="int") enum ErrorCode { NONE = 0, UNKNOWN = 1, NO_DATA = 2, NOT_READY = 3, TIMEOUT = 4 }
    void onOffloadCycleStats(in DisplayOffloadCycleStats stats, ErrorCode errorCode);
}
