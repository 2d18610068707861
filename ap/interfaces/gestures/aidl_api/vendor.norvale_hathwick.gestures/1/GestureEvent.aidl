// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.gestures;

@VintfStability
parcelable GestureEvent {
    long timestampMs;
    vendor.norvale_hathwick.gestures.GestureType gesture;
    boolean screenOn;
}
