// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
parcelable ListenEventPayload {
    int status;
    byte[] data;
    int size;
}
