package vendor.norvale_hathwick.healthservices;

/** A goal on one data type: a threshold, how it is compared, and which segment it ends. */
@VintfStability
parcelable DataTypeGoal {
    union ThresholdValue {
        float floatValue;
        int intValue;
        byte[] byteValue;
    }
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    ThresholdValue thresholdValue;
    boolean isGreaterThanOrEqual;
    int id;
    int repeatCount;
    long periodMs;
    int optionalSegmentId = -1;
}
