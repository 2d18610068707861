// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IDisplayOffloadCycleStatsCallback {
    void onOffloadCycleStats(in vendor.norvale_hathwick.displayoffload3.DisplayOffloadCycleStats stats, in vendor.norvale_hathwick.displayoffload3.IDisplayOffloadCycleStatsCallback.ErrorCode errorCode);
    @Backing(type="int")
    enum ErrorCode {
        NONE = 0,
        UNKNOWN = 1,
        NO_DATA = 2,
        NOT_READY = 3,
        TIMEOUT = 4,
    }
}
