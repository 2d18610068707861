package vendor.norvale.diagnostic_display_offload;

/** One entry of a UI-engine session's cache. */
parcelable CacheItem {
    int index;
    int pathHash;
    int format;
    int size;
}
