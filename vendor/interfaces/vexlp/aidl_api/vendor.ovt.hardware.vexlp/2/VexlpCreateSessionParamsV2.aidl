// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpCreateSessionParamsV2 {
    vendor.ovt.hardware.vexlp.IVexlpCallbacksV2 callbacks;
    vendor.ovt.hardware.vexlp.VexlpSessionConfigurationParamsV2 configuration;
    String usecase;
}
