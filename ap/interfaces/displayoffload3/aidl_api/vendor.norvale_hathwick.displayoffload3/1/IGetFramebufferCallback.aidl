// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IGetFramebufferCallback {
    void onGetFramebufferResponse(in vendor.norvale_hathwick.displayoffload3.IGetFramebufferCallback.Response response, in android.hardware.HardwareBuffer buffer);
    @Backing(type="int")
    enum Response {
        SUCCESS = 0,
        FAILURE = 2,
    }
}
