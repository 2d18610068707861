// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSessionResponseV2 {
    int status;
    vendor.ovt.hardware.vexlp.VexlpPortParamV2[] ports;
    @nullable vendor.ovt.hardware.vexlp.VexlpCustomElementsPackV2 pack;
}
