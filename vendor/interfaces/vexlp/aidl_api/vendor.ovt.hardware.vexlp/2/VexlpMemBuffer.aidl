// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpMemBuffer {
    int bufferId;
    int portId;
    @nullable android.hardware.common.NativeHandle handle;
    int offset;
    int size;
    int flags;
    @nullable vendor.ovt.hardware.vexlp.VexlpFence[] fences;
}
