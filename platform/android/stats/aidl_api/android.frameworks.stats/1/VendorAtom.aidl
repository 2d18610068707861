// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.stats;

@VintfStability
parcelable VendorAtom {
    String reverseDomainName;
    int atomId;
    android.frameworks.stats.VendorAtomValue[] values;
}
