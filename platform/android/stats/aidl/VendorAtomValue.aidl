package android.frameworks.stats;

/**
 * One value of a vendor atom: a union of which one member is set.
 */
@VintfStability
union VendorAtomValue {
    int intValue;
    long longValue;
    float floatValue;
    String stringValue;
    boolean boolValue;
}
