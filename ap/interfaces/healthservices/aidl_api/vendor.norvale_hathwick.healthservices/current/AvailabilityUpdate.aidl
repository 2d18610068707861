// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
union AvailabilityUpdate {
    vendor.norvale_hathwick.healthservices.AvailabilityUpdate.DataTypeAvailability dataTypeAvailability;
    vendor.norvale_hathwick.healthservices.AvailabilityUpdate.LocationAvailability locationAvailability;
    parcelable DataTypeAvailability {
        vendor.norvale_hathwick.healthservices.DataType dataType = DataType.PASSIVE_STEP_COUNT;
        vendor.norvale_hathwick.healthservices.AvailabilityUpdate.DataTypeAvailability.DataTypeAvailabilityStatus dataTypeAvailabilityStatus = DataTypeAvailabilityStatus.AVAILABLE;
        long elapsedTimeSinceBootNanos;
        @Backing(type="byte")
        enum DataTypeAvailabilityStatus {
            AVAILABLE = 0,
            TEMPORARILY_UNAVAILABLE = 1,
            UNAVAILABLE = 2,
            ACQUIRING = 3,
            UNAVAILABLE_DEVICE_OFF_BODY = 4,
        }
    }
    parcelable LocationAvailability {
        vendor.norvale_hathwick.healthservices.AvailabilityUpdate.LocationAvailability.LocationAvailabilityStatus locationAvailabilityStatus = LocationAvailabilityStatus.UNKNOWN;
        long elapsedTimeSinceBootNanos;
        @Backing(type="byte")
        enum LocationAvailabilityStatus {
            UNKNOWN = 0,
            UNAVAILABLE = 1,
            NO_GNSS = 2,
            ACQUIRING = 3,
            ACQUIRED_UNTETHERED = 4,
        }
    }
}
