package vendor.norvale_hathwick.healthservices;

/** The data types offered for automatically started exercises, per exercise type. */
@VintfStability
parcelable AutoStartCapabilities {
    parcelable ExerciseTypeCapabilities {
        ExerciseType exerciseType = ExerciseType.NONE;
        DataType[] dataTypes;
    }
    ExerciseTypeCapabilities[] capabilities;
}
