package vendor.norvale_hathwick.displayoffload3;

/**
 * The entry point of display offload: render sessions on the MCU, handing the
 * display to the MCU and back, configuration, statistics and the framebuffer.
 * Every method is one-way; answers come through the callback objects passed
 * in.
 */
@VintfStability
oneway interface IDisplayOffload {
    /**
     * The parameters of requestRenderSession. "reserved" is carried to the
     * service, which does not use it.
     */
    parcelable RenderSessionParams {
        RendererType rendererType = RendererType.REMOVISTA;
        int reserved;
        int sessionId;
        int zOrder;
        RectF boundingBox;
        IRenderSessionFailure failureListener;
        IRenderSessionMessageReceiver messageReceiver;
        @nullable String[] authorizedBindings;
        @nullable String[] prohibitedBindings;
    }

    void requestRenderSession(in RenderSessionParams params, IRenderSessionRequestCallback callback);
    void registerDisplayOffloadCapabilitiesChangedListener(IDisplayOffloadCapabilitiesChangedListener listener);
    void unregisterDisplayOffloadCapabilitiesChangedListener(IDisplayOffloadCapabilitiesChangedListener listener);
    void setSelectedRenderSessions(in int[] sessionIds);
    void beginLowPowerDisplayControl(IDisplayControlCallback callback, in DisplayControlState state);
    void beginLowPowerDisplayUpdates(IDisplayControlCallback callback);
    void endLowPowerDisplayUpdates(IDisplayControlCallback callback);
    void endLowPowerDisplayControl(IDisplayControlCallback callback);
    void getOffloadCycleStats(IDisplayOffloadCycleStatsCallback callback);
    void setLocaleConfig(in LocaleConfig config, ILocaleConfigCallback callback);
    void setBrightnessConfig(in BrightnessConfig config, IBrightnessConfigCallback callback);
    void setGestureConfig(in GestureConfig config, IGestureConfigCallback callback);
    void getFramebuffer(IGetFramebufferCallback callback);
    void reset(IResetCallback callback);
}
