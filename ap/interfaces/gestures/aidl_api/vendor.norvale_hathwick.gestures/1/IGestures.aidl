// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.gestures;

@VintfStability
interface IGestures {
    vendor.norvale_hathwick.gestures.GestureType[] getSupportedGestures();
    void setEnabledGestures(in vendor.norvale_hathwick.gestures.GestureSubscription[] subscriptions);
    void setCallback(in @nullable vendor.norvale_hathwick.gestures.IGestureCallback callback);
}
