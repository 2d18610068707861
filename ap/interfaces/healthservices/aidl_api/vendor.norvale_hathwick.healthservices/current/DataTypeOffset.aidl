// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
union DataTypeOffset {
    vendor.norvale_hathwick.healthservices.MetricOffset metricOffset;
    vendor.norvale_hathwick.healthservices.StatsOffset statsOffset;
}
