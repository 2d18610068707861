package vendor.norvale_hathwick.healthservices;

/** Exercise types and the data types tracked during them. */
@VintfStability
parcelable MetricsMapping {
    ExerciseType[] exerciseTypes;
    DataType[] dataTypes;
}
