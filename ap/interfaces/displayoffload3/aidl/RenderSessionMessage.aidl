package vendor.norvale_hathwick.displayoffload3;

import android.hardware.common.Ashmem;

/**
 * One message to or from a render session: header bytes and an optional
 * payload, inline or in shared memory.
 */
@VintfStability
parcelable RenderSessionMessage {
    /** The payload of a message: its bytes inline, or a shared-memory region holding them. */
    union Payload {
        byte[] data;
        Ashmem sharedMemory;
    }
    byte[] header;
    @nullable Payload payload;
}
