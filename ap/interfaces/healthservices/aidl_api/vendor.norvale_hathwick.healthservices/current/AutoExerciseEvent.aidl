// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable AutoExerciseEvent {
    long elapsedTimeSinceBootNanos;
    int value;
    byte activityKind;
    int eventType;
}
