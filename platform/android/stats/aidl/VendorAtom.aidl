package android.frameworks.stats;

import android.frameworks.stats.VendorAtomValue;

/**
 * A vendor atom: the reporter's reverse domain name, the atom id and its
 * values in order.
 */
@VintfStability
parcelable VendorAtom {
    String reverseDomainName;
    int atomId;
    VendorAtomValue[] values;
}
