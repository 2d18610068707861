// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
parcelable OptionsSipResponse {
    int cmdId;
    int requestId;
    char sipResponseCode;
    char retryAfter;
    String reasonPhrase;
    String reasonHeader;
}
