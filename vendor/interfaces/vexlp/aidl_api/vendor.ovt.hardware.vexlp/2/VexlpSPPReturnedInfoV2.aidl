// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSPPReturnedInfoV2 {
    @nullable vendor.ovt.hardware.vexlp.VexlpReturnedFenceInfoV2[] inputFences;
    @nullable vendor.ovt.hardware.vexlp.VexlpReturnedFenceInfoV2[] outputFences;
}
