// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.displayoffload3;

@VintfStability
parcelable RenderSessionMessage {
    byte[] header;
    @nullable vendor.norvale_hathwick.displayoffload3.RenderSessionMessage.Payload payload;
    union Payload {
        byte[] data;
        android.hardware.common.Ashmem sharedMemory;
    }
}
