package vendor.norvale_hathwick.displayoffload3;

import vendor.norvale_hathwick.displayoffload3.IRenderSessionMessageSender;

/**
 * The properties of an opened render session: its id, its renderer and where
 * its messages go.
 */
@VintfStability
parcelable RenderSessionProperties {
    int sessionId;
    RendererInfo rendererInfo;
    IRenderSessionMessageSender messageSender;
}
