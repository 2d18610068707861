package vendor.norvale_hathwick.healthservices;

/** Opaque data of one data type. */
@VintfStability
parcelable TypeData {
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    long elapsedTimeSinceBootNanos;
    byte[] value;
}
