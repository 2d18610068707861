// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

parcelable CacheItem {
    int index;
    int pathHash;
    int format;
    int size;
}
