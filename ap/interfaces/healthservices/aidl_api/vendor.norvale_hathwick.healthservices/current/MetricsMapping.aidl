// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable MetricsMapping {
    vendor.norvale_hathwick.healthservices.ExerciseType[] exerciseTypes;
    vendor.norvale_hathwick.healthservices.DataType[] dataTypes;
}
