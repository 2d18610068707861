// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpMemBufferV2 {
    int bufferId;
    long token;
    int portId;
    int offset;
    int size;
    boolean cached;
    long flags;
    @nullable android.hardware.common.NativeHandle handle;
    @nullable android.hardware.HardwareBuffer hardwareBuffer;
    @nullable vendor.ovt.hardware.vexlp.VexlpFence[] fences;
}
