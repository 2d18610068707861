// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable AggregationConfig {
    vendor.norvale_hathwick.healthservices.DataType[] dataTypes;
    vendor.norvale_hathwick.healthservices.DataTypeOffset[] offsets;
    vendor.norvale_hathwick.healthservices.AggregationType aggregationType = AggregationType.SEGMENT;
    vendor.norvale_hathwick.healthservices.ExerciseType optionalSegmentExerciseType = ExerciseType.NONE;
}
