// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.data;

@VintfStability
parcelable SliceInfo {
    byte sliceServiceType;
    int sliceDifferentiator;
    byte mappedHplmnSst;
    int mappedHplmnSd;
    int status;
}
