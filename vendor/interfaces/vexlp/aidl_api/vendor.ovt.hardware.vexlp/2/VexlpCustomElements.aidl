// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpCustomElements {
    vendor.ovt.hardware.vexlp.VexlpByteValCustomElement[] byteElements;
    vendor.ovt.hardware.vexlp.VexlpCharValCustomElement[] charElements;
    vendor.ovt.hardware.vexlp.VexlpBoolValCustomElement[] boolElements;
    vendor.ovt.hardware.vexlp.VexlpIntValCustomElement[] intElements;
    vendor.ovt.hardware.vexlp.VexlpFloatValCustomElement[] floatElements;
    vendor.ovt.hardware.vexlp.VexlpDoubleValCustomElement[] doubleElements;
    vendor.ovt.hardware.vexlp.VexlpLongValCustomElement[] longElements;
    vendor.ovt.hardware.vexlp.VexlpStringValCustomElement[] stringElements;
}
