package vendor.norvale_hathwick.gestures;

import vendor.norvale_hathwick.gestures.GestureType;

/**
 * One detected gesture: when (milliseconds of uptime), which, and whether
 * the screen was on.
 */
@VintfStability
parcelable GestureEvent {
    long timestampMs;
    GestureType gesture;
    boolean screenOn;
}
