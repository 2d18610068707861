// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSPPBufferV2 {
    long token;
    vendor.ovt.hardware.vexlp.VexlpMemBufferV2[] buffers;
    @nullable vendor.ovt.hardware.vexlp.VexlpCustomElementsPackV2 pack;
}
