// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
parcelable ListenDetectionEventType {
    int status;
    vendor.ovt.hardware.ListenSoundModelAidl.ListenDetectionEventType.Event event;
    @VintfStability
    union Event {
        vendor.ovt.hardware.ListenSoundModelAidl.ListenDetectionEventV1 eventV1;
        vendor.ovt.hardware.ListenSoundModelAidl.ListenDetectionEventV2 eventV2;
    }
}
