// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
parcelable TypeData {
    vendor.norvale_hathwick.healthservices.DataType dataType = DataType.PASSIVE_STEP_COUNT;
    long elapsedTimeSinceBootNanos;
    byte[] value;
}
