// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.gestures;

@VintfStability
interface IGestureCallback {
    void onGestureDetected(in vendor.norvale_hathwick.gestures.GestureEvent event);
}
