// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable OptionsCapabilityInfo {
    String sdp;
    vendor.ovt.ims.uceaidlservice.CapabilityInfo capInfo;
}
