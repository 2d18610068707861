// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable OptionsCmdStatus {
    int cmdId;
    int status;
    long userData;
    vendor.ovt.ims.uceaidlservice.OptionsCapabilityInfo capInfo;
}
