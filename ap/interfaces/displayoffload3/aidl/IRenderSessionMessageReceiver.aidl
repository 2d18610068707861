package vendor.norvale_hathwick.displayoffload3;

/** Receives a render session's messages from its renderer on the MCU. */
@VintfStability
oneway interface IRenderSessionMessageReceiver {
    void onMessageReceived(in RenderSessionMessage message);
}
