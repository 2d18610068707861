// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.frameworks.stats;

@VintfStability
interface IStats {
    oneway void reportVendorAtom(in android.frameworks.stats.VendorAtom vendorAtom);
}
