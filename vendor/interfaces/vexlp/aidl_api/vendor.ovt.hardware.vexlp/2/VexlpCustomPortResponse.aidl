// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpCustomPortResponse {
    int portId;
    int status;
    String description;
}
