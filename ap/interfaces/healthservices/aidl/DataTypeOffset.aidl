package vendor.norvale_hathwick.healthservices;

/** The starting value of one data type: a metric offset or a statistics offset. */
@VintfStability
union DataTypeOffset {
    MetricOffset metricOffset;
    StatsOffset statsOffset;
}
