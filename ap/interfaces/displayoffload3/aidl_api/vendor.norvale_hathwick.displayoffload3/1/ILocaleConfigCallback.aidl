// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface ILocaleConfigCallback {
    void onLocaleConfigResponse(in vendor.norvale_hathwick.displayoffload3.ILocaleConfigCallback.Response response);
    @Backing(type="int")
    enum Response {
        SUCCESS = 0,
        INVALID_ARGUMENT = 1,
        FAILURE = 2,
    }
}
