package vendor.norvale.diagnostic_display_offload;

/** The renderer-specific diagnostics interface of one render session. */
union ConcreteRenderSession {
    IDiagnosticOstelRenderSession ostelSession;
    IDiagnosticRemovistaRenderSession removistaSession;
    IDiagnosticTestingRenderSession testingSession;
}
