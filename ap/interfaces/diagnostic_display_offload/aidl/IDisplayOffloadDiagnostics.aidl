package vendor.norvale.diagnostic_display_offload;

/**
 * Diagnostics of display offload: the surface, the render sessions on the MCU
 * and injected events.
 */
interface IDisplayOffloadDiagnostics {
    @Backing(type="int")
    enum AmbientTransitionEventType {
        TO_AMBIENT = 0,
        TO_INTERACTIVE = 1,
    }

    boolean isSurfaceShown();
    IDiagnosticRenderSession getRenderSessionById(int sessionId);
    int[] getSelectedSessionIds();
    @nullable ConcreteRenderSession getConcreteRenderSessionById(int sessionId);
    void injectAmbientTransitionEvent(AmbientTransitionEventType event);
    void injectOnFailure(int sessionId, int reason, String message);
}
