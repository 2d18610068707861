// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable PresCmdStatus {
    int cmdId;
    int status;
    long userData;
    int requestId;
}
