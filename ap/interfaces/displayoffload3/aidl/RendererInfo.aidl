package vendor.norvale_hathwick.displayoffload3;

/**
 * One renderer the MCU offers: its kind, the largest message header it takes,
 * its version, its capabilities (a string per key) and feature flags (a
 * boolean per key).
 */
@VintfStability
parcelable RendererInfo {
    RendererType rendererType = RendererType.REMOVISTA;
    int maximumHeaderSizeBytes;
    String version;
    PersistableBundle capabilities;
    PersistableBundle featureFlags;
}
