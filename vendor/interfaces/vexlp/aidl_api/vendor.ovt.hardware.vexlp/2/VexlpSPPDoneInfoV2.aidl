// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSPPDoneInfoV2 {
    int status;
    long token;
    long[] bufferTokens;
    @nullable vendor.ovt.hardware.vexlp.VexlpCustomElementsPackV2 pack;
}
