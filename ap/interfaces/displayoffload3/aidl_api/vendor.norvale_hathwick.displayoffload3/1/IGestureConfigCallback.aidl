// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IGestureConfigCallback {
    void onGestureConfigResponse(in vendor.norvale_hathwick.displayoffload3.IGestureConfigCallback.Response response);
    @Backing(type="int")
    enum Response {
        SUCCESS = 0,
        FAILURE = 2,
    }
}
