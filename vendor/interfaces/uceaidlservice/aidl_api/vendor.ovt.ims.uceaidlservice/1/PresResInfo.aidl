// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable PresResInfo {
    String resUri;
    String displayName;
    vendor.ovt.ims.uceaidlservice.PresResInstanceInfo instanceInfo;
}
