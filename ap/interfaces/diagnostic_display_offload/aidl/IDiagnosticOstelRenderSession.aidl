package vendor.norvale.diagnostic_display_offload;

/** Diagnostics of a render session that runs the UI engine (Ostel). */
interface IDiagnosticOstelRenderSession {
    String getAttribute(String viewPath, String elementId, String attributeName);
    CacheItem[] getCacheInfo();
    void setAttribute(String viewPath, String elementId, String attributeName, String value);
    void setDebugTimeDirect(long time);
    long getDebugTime();
    OffloadState getOffloadState();
    boolean isReadyToRender();
    int countResourcesByHash(int hash);
}
