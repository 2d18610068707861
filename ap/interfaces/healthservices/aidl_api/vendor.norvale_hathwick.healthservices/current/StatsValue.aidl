// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
union StatsValue {
    vendor.norvale_hathwick.healthservices.StatsValue.IntStatsValue intStatsValue;
    vendor.norvale_hathwick.healthservices.StatsValue.FloatStatsValue floatStatsValue;
    parcelable IntStatsValue {
        int minimumValue;
        int maximumValue;
        int averageValue;
    }
    parcelable FloatStatsValue {
        float minimumValue;
        float maximumValue;
        float averageValue;
    }
}
