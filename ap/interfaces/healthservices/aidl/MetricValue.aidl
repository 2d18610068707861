package vendor.norvale_hathwick.healthservices;

/** One value of a metric: an int, a float or bytes. */
@VintfStability
union MetricValue {
    int intValue;
    float floatValue;
    byte[] byteValue;
}
