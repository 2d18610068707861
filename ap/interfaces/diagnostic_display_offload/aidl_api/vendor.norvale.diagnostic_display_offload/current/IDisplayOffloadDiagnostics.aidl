// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

interface IDisplayOffloadDiagnostics {
    boolean isSurfaceShown();
    vendor.norvale.diagnostic_display_offload.IDiagnosticRenderSession getRenderSessionById(in int sessionId);
    int[] getSelectedSessionIds();
    @nullable vendor.norvale.diagnostic_display_offload.ConcreteRenderSession getConcreteRenderSessionById(in int sessionId);
    void injectAmbientTransitionEvent(in vendor.norvale.diagnostic_display_offload.IDisplayOffloadDiagnostics.AmbientTransitionEventType event);
    void injectOnFailure(in int sessionId, in int reason, in String message);
    @Backing(type="int")
    enum AmbientTransitionEventType {
        TO_AMBIENT = 0,
        TO_INTERACTIVE = 1,
    }
}
