// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpOBDInfo {
    int portId;
    long timestamp;
    long token;
    vendor.ovt.hardware.vexlp.VexlpReturnedBufferInfo[] buffers;
}
