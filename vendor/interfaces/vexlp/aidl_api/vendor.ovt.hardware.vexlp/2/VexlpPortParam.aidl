// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpPortParam {
    int portId;
    int portType;
    int dataFormat;
    int sampleRate;
    int channels;
    int bitWidth;
    int bufferSize;
    int bufferCount;
    int flags;
}
