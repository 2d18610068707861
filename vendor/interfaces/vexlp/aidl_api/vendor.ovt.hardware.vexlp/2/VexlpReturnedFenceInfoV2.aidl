// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpReturnedFenceInfoV2 {
    long bufferToken;
    @nullable vendor.ovt.hardware.vexlp.VexlpFence[] fences;
}
