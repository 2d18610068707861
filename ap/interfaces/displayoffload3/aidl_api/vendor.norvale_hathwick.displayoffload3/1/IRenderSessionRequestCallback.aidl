// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IRenderSessionRequestCallback {
    void onOpened(in vendor.norvale_hathwick.displayoffload3.RenderSessionProperties properties, in vendor.norvale_hathwick.displayoffload3.IRenderSession session);
    void onOpenFailed(in String message, in boolean retriable);
}
