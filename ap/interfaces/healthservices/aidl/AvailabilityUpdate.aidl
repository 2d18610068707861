package vendor.norvale_hathwick.healthservices;

/** A change of a data type's availability, or of the location's. */
@VintfStability
union AvailabilityUpdate {
    parcelable DataTypeAvailability {
        @Backing(type="byte")
        enum DataTypeAvailabilityStatus {
            AVAILABLE = 0,
            TEMPORARILY_UNAVAILABLE = 1,
            UNAVAILABLE = 2,
            ACQUIRING = 3,
            UNAVAILABLE_DEVICE_OFF_BODY = 4,
        }
        DataType dataType = DataType.PASSIVE_STEP_COUNT;
        DataTypeAvailabilityStatus dataTypeAvailabilityStatus = DataTypeAvailabilityStatus.AVAILABLE;
        long elapsedTimeSinceBootNanos;
    }
    parcelable LocationAvailability {
        @Backing(type="byte")
        enum LocationAvailabilityStatus {
            UNKNOWN = 0,
            UNAVAILABLE = 1,
            NO_GNSS = 2,
            ACQUIRING = 3,
            ACQUIRED_UNTETHERED = 4,
        }
        LocationAvailabilityStatus locationAvailabilityStatus = LocationAvailabilityStatus.UNKNOWN;
        long elapsedTimeSinceBootNanos;
    }
    DataTypeAvailability dataTypeAvailability;
    LocationAvailability locationAvailability;
}
