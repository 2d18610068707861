package vendor.norvale_hathwick.displayoffload3;

/** Sends a render session's messages to its renderer on the MCU. */
@VintfStability
oneway interface IRenderSessionMessageSender {
    void sendMessage(in RenderSessionMessage message);
}
