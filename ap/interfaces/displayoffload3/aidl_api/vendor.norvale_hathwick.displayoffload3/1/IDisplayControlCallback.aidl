// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IDisplayControlCallback {
    void onBeginLowPowerDisplayControlResponse(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback.Response response);
    void onBeginLowPowerDisplayUpdatesResponse(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback.Response response);
    void onEndLowPowerDisplayUpdatesResponse(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback.Response response);
    void onEndLowPowerDisplayControlResponse(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback.Response response, in vendor.norvale_hathwick.displayoffload3.DisplayControlState state);
    @Backing(type="int")
    enum Response {
        SUCCESS = 0,
        FAILURE = 2,
    }
}
