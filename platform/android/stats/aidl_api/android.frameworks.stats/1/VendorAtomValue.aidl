// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.stats;

@VintfStability
union VendorAtomValue {
    int intValue;
    long longValue;
    float floatValue;
    String stringValue;
    boolean boolValue;
}
