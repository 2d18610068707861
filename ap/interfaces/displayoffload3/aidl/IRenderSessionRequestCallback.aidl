package vendor.norvale_hathwick.displayoffload3;

/** The answer to requestRenderSession: the open session, or why it did not open. */
@VintfStability
oneway interface IRenderSessionRequestCallback {
    void onOpened(in RenderSessionProperties properties, IRenderSession session);
    void onOpenFailed(String message, boolean retriable);
}
