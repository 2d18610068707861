// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

interface IDiagnosticOstelRenderSession {
    String getAttribute(in String viewPath, in String elementId, in String attributeName);
    vendor.norvale.diagnostic_display_offload.CacheItem[] getCacheInfo();
    void setAttribute(in String viewPath, in String elementId, in String attributeName, in String value);
    void setDebugTimeDirect(in long time);
    long getDebugTime();
    vendor.norvale.diagnostic_display_offload.OffloadState getOffloadState();
    boolean isReadyToRender();
    int countResourcesByHash(in int hash);
}
