package vendor.norvale_hathwick.healthservices;

/** How an aggregation is cut: 0 is a segment; other values have no name. */
@VintfStability
@Backing(type="byte")
enum AggregationType {
    SEGMENT = 0,
}
