// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable AutoStartCapabilities {
    vendor.norvale_hathwick.healthservices.AutoStartCapabilities.ExerciseTypeCapabilities[] capabilities;
    parcelable ExerciseTypeCapabilities {
        vendor.norvale_hathwick.healthservices.ExerciseType exerciseType = ExerciseType.NONE;
        vendor.norvale_hathwick.healthservices.DataType[] dataTypes;
    }
}
