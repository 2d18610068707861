// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable TrackingConfig {
    vendor.norvale_hathwick.healthservices.ExerciseType exerciseType = ExerciseType.NONE;
    boolean useGps;
    int maxReportLatencyMs;
    boolean offloadedWearCommunications;
}
