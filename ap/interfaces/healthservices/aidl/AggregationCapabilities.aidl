package vendor.norvale_hathwick.healthservices;

/** The kinds of aggregation supported (one byte each). */
@VintfStability
parcelable AggregationCapabilities {
    byte[] supportedAggregationTypes;
}
