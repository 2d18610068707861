package vendor.norvale_hathwick.healthservices;

/** A bulky update of one data type, carried as its bytes. */
@VintfStability
parcelable LargeDataUpdate {
    DataType dataType = DataType.PASSIVE_STEP_COUNT;
    long elapsedTimeSinceBootNanos;
    byte[] data;
}
