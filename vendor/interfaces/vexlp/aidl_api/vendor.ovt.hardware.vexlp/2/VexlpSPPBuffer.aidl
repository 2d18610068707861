// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSPPBuffer {
    vendor.ovt.hardware.vexlp.VexlpMemBuffer[] buffers;
    int portId;
    long timestamp;
    long token;
}
