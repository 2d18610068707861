package vendor.norvale.diagnostic_display_offload;

import vendor.norvale_hathwick.displayoffload3.RenderSessionMessage;

/**
 * Diagnostics of a testing render session: its message queues, echo and
 * ambient state.
 */
interface IDiagnosticTestingRenderSession {
    @Backing(type="int")
    enum AmbientStateType {
        UNKNOWN = 0,
        AMBIENT = 1,
        INTERACTIVE = 2,
    }

    boolean hasIncomingMessageQueue();
    boolean hasIncomingMessageInQueue();
    RenderSessionMessage popIncomingMessageFromQueue();
    boolean hasOutgoingMessageSender();
    oneway void sendOutgoingMessage(in RenderSessionMessage message);
    oneway void echoIncomingMessage();
    AmbientStateType getAmbientState();
}
