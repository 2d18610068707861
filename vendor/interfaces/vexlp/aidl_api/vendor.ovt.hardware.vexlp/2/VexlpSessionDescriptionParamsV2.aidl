// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSessionDescriptionParamsV2 {
    String usecase;
    @nullable vendor.ovt.hardware.vexlp.VexlpCustomElementsPackV2 pack;
}
