package vendor.norvale_hathwick.gestures;

import vendor.norvale_hathwick.gestures.GestureEvent;

/**
 * The client's end: told of each subscribed gesture.
 */
@VintfStability
interface IGestureCallback {
    void onGestureDetected(in GestureEvent event);
}
