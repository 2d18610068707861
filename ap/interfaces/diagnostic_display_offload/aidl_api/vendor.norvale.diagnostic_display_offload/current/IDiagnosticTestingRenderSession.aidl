// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

interface IDiagnosticTestingRenderSession {
    boolean hasIncomingMessageQueue();
    boolean hasIncomingMessageInQueue();
    vendor.norvale_hathwick.displayoffload3.RenderSessionMessage popIncomingMessageFromQueue();
    boolean hasOutgoingMessageSender();
    oneway void sendOutgoingMessage(in vendor.norvale_hathwick.displayoffload3.RenderSessionMessage message);
    oneway void echoIncomingMessage();
    vendor.norvale.diagnostic_display_offload.IDiagnosticTestingRenderSession.AmbientStateType getAmbientState();
    @Backing(type="int")
    enum AmbientStateType {
        UNKNOWN = 0,
        AMBIENT = 1,
        INTERACTIVE = 2,
    }
}
