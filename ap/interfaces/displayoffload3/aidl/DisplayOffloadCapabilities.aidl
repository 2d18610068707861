package vendor.norvale_hathwick.displayoffload3;

/**
 * Whether display offload is available, the renderers the MCU offers and its
 * system features.
 */
@VintfStability
parcelable DisplayOffloadCapabilities {
    boolean enabled;
    RendererInfo[] supportedRenderers;
    SystemFeatureFlags supportedSystemFeatures;
}
