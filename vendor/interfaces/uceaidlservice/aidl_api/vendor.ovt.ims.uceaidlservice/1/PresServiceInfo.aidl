// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable PresServiceInfo {
    int mediaType;
    String serviceId;
    String serviceDesc;
    String serviceVer;
}
