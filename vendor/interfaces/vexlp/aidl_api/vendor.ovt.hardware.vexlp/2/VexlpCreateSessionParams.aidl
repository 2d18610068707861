// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpCreateSessionParams {
    vendor.ovt.hardware.vexlp.IVexlpCallbacks callbacks;
    boolean lowLatency;
    String[] extensionNames;
}
