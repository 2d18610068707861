// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IResetCallback {
    void onResetResponse(in vendor.norvale_hathwick.displayoffload3.IResetCallback.Response response);
    @Backing(type="int")
    enum Response {
        SUCCESS = 0,
        FAILURE = 2,
    }
}
