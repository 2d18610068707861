package vendor.norvale.diagnostic_display_offload;

import vendor.norvale_hathwick.displayoffload3.RectF;
import vendor.norvale_hathwick.displayoffload3.RendererType;

/**
 * The common view of one render session, as the MCU reported it when it was
 * looked up.
 */
interface IDiagnosticRenderSession {
    int getId();
    RendererType getRendererType();
    int getEligibility();
    int getZOrder();
    @nullable RectF getBoundingBox();
    int getExperienceType();
}
