// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpPortParamV2 {
    int portId;
    int portType;
    @nullable vendor.ovt.hardware.vexlp.VexlpCustomElementsPackV2 pack;
}
