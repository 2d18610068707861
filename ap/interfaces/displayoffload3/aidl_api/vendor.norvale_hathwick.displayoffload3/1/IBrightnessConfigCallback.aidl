// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IBrightnessConfigCallback {
    void onBrightnessConfigResponse(in vendor.norvale_hathwick.displayoffload3.IBrightnessConfigCallback.Response response);
    @Backing(type="int")
    enum Response {
        SUCCESS = 0,
        FAILURE = 2,
    }
}
