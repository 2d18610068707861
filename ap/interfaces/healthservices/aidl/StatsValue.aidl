package vendor.norvale_hathwick.healthservices;

/** Statistics of a metric: minimum, maximum and average, as ints or floats. */
@VintfStability
union StatsValue {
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
    IntStatsValue intStatsValue;
    FloatStatsValue floatStatsValue;
}
