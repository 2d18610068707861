package vendor.norvale_hathwick.healthservices;

/**
 * Data types aggregated together, with their offsets and, for a segment, its
 * exercise type.
 */
@VintfStability
parcelable AggregationConfig {
    DataType[] dataTypes;
    DataTypeOffset[] offsets;
    AggregationType aggregationType = AggregationType.SEGMENT;
    ExerciseType optionalSegmentExerciseType = ExerciseType.NONE;
}
