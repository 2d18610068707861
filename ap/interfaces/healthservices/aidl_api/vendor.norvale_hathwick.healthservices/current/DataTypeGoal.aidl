// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable DataTypeGoal {
    vendor.norvale_hathwick.healthservices.DataType dataType = DataType.PASSIVE_STEP_COUNT;
    vendor.norvale_hathwick.healthservices.DataTypeGoal.ThresholdValue thresholdValue;
    boolean isGreaterThanOrEqual;
    int id;
    int repeatCount;
    long periodMs;
    int optionalSegmentId = -1;
    union ThresholdValue {
        float floatValue;
        int intValue;
        byte[] byteValue;
    }
}
