// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

interface IDiagnosticRenderSession {
    int getId();
    vendor.norvale_hathwick.displayoffload3.RendererType getRendererType();
    int getEligibility();
    int getZOrder();
    @nullable vendor.norvale_hathwick.displayoffload3.RectF getBoundingBox();
    int getExperienceType();
}
