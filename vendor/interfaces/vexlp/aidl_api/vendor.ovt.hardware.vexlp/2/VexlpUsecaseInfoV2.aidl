// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpUsecaseInfoV2 {
    String name;
    vendor.ovt.hardware.vexlp.VexlpExtensionInfoV2 extension;
    vendor.ovt.hardware.vexlp.VexlpInfoV2[] inputs;
    vendor.ovt.hardware.vexlp.VexlpInfoV2[] outputs;
    vendor.ovt.hardware.vexlp.VexlpInfoV2[] properties;
}
