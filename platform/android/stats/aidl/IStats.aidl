package android.frameworks.stats;

import android.frameworks.stats.VendorAtom;

/**
 * The platform's statistics service: takes vendor atoms.
 */
@VintfStability
interface IStats {
    /**
     * Reports one vendor atom; nothing comes back.
     */
    oneway void reportVendorAtom(in VendorAtom vendorAtom);
}
