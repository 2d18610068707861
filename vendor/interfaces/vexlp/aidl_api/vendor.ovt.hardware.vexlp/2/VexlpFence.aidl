// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpFence {
    int fenceId;
    int fenceType;
    android.hardware.common.NativeHandle handle;
}
