// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.iwlan;

@VintfStability
parcelable IWlanDataRegStateResult {
    int regState;
    int reasonForDenial;
}
