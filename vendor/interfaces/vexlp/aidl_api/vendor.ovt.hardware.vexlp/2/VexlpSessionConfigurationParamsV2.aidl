// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSessionConfigurationParamsV2 {
    long flags;
    vendor.ovt.hardware.vexlp.VexlpFenceConfigurationParamsV2 inputFences;
    vendor.ovt.hardware.vexlp.VexlpFenceConfigurationParamsV2 outputFences;
}
