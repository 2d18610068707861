package vendor.norvale_hathwick.gestures;

import vendor.norvale_hathwick.gestures.GestureSubscription;
import vendor.norvale_hathwick.gestures.GestureType;
import vendor.norvale_hathwick.gestures.IGestureCallback;

/**
 * The watch's one-handed wake-up gestures: which exist, which a client
 * subscribes to, and the one callback they are delivered to.
 */
@VintfStability
interface IGestures {
    GestureType[] getSupportedGestures();
    void setEnabledGestures(in GestureSubscription[] subscriptions);
    void setCallback(in @nullable IGestureCallback callback);
}
