// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

union ConcreteRenderSession {
    vendor.norvale.diagnostic_display_offload.IDiagnosticOstelRenderSession ostelSession;
    vendor.norvale.diagnostic_display_offload.IDiagnosticRemovistaRenderSession removistaSession;
    vendor.norvale.diagnostic_display_offload.IDiagnosticTestingRenderSession testingSession;
}
