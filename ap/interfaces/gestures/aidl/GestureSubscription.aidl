package vendor.norvale_hathwick.gestures;

import vendor.norvale_hathwick.gestures.GestureType;

/**
 * One subscribed gesture. Mode 1 delivers it only while the screen is on;
 * any other mode delivers it whatever the screen.
 */
@VintfStability
parcelable GestureSubscription {
    GestureType gesture;
    int mode;
}
