// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
oneway interface IDisplayOffload {
    void requestRenderSession(in vendor.norvale_hathwick.displayoffload3.IDisplayOffload.RenderSessionParams params, in vendor.norvale_hathwick.displayoffload3.IRenderSessionRequestCallback callback);
    void registerDisplayOffloadCapabilitiesChangedListener(in vendor.norvale_hathwick.displayoffload3.IDisplayOffloadCapabilitiesChangedListener listener);
    void unregisterDisplayOffloadCapabilitiesChangedListener(in vendor.norvale_hathwick.displayoffload3.IDisplayOffloadCapabilitiesChangedListener listener);
    void setSelectedRenderSessions(in int[] sessionIds);
    void beginLowPowerDisplayControl(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback callback, in vendor.norvale_hathwick.displayoffload3.DisplayControlState state);
    void beginLowPowerDisplayUpdates(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback callback);
    void endLowPowerDisplayUpdates(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback callback);
    void endLowPowerDisplayControl(in vendor.norvale_hathwick.displayoffload3.IDisplayControlCallback callback);
    void getOffloadCycleStats(in vendor.norvale_hathwick.displayoffload3.IDisplayOffloadCycleStatsCallback callback);
    void setLocaleConfig(in vendor.norvale_hathwick.displayoffload3.LocaleConfig config, in vendor.norvale_hathwick.displayoffload3.ILocaleConfigCallback callback);
    void setBrightnessConfig(in vendor.norvale_hathwick.displayoffload3.BrightnessConfig config, in vendor.norvale_hathwick.displayoffload3.IBrightnessConfigCallback callback);
    void setGestureConfig(in vendor.norvale_hathwick.displayoffload3.GestureConfig config, in vendor.norvale_hathwick.displayoffload3.IGestureConfigCallback callback);
    void getFramebuffer(in vendor.norvale_hathwick.displayoffload3.IGetFramebufferCallback callback);
    void reset(in vendor.norvale_hathwick.displayoffload3.IResetCallback callback);
    parcelable RenderSessionParams {
        vendor.norvale_hathwick.displayoffload3.RendererType rendererType = RendererType.REMOVISTA;
        int reserved;
        int sessionId;
        int zOrder;
        vendor.norvale_hathwick.displayoffload3.RectF boundingBox;
        vendor.norvale_hathwick.displayoffload3.IRenderSessionFailure failureListener;
        vendor.norvale_hathwick.displayoffload3.IRenderSessionMessageReceiver messageReceiver;
        @nullable String[] authorizedBindings;
        @nullable String[] prohibitedBindings;
    }
}
