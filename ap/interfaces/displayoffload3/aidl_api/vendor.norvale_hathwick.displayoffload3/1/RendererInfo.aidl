// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
parcelable RendererInfo {
    vendor.norvale_hathwick.displayoffload3.RendererType rendererType = RendererType.REMOVISTA;
    int maximumHeaderSizeBytes;
    String version;
    android.os.PersistableBundle capabilities;
    android.os.PersistableBundle featureFlags;
}
