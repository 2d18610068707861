// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpCustomElementsV2 {
    byte[] data;
}
