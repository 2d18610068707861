package vendor.ovt.hardware.vexlp;

import android.hardware.common.NativeHandle;

/** The outcome of a session call. */
@VintfStability
@Backing(type="int")
enum VexlpError { NONE = 0, FAILED = 1, INVALID_ARGUMENT = 2, INVALID_STATE = 3, NO_MEMORY = 4,
    NOT_SUPPORTED = 5, TIMED_OUT = 6, BUSY = 7 }

@VintfStability
parcelable VexlpByteValCustomElement {
    int key;
    byte value;
}

@VintfStability
parcelable VexlpCharValCustomElement {
    int key;
    char value;
}

@VintfStability
parcelable VexlpBoolValCustomElement {
    int key;
    boolean value;
}

@VintfStability
parcelable VexlpIntValCustomElement {
    int key;
    int value;
}

@VintfStability
parcelable VexlpFloatValCustomElement {
    int key;
    float value;
}

@VintfStability
parcelable VexlpDoubleValCustomElement {
    int key;
    double value;
}

@VintfStability
parcelable VexlpLongValCustomElement {
    int key;
    long value;
}

@VintfStability
parcelable VexlpStringValCustomElement {
    int key;
    String value;
}

@VintfStability
parcelable VexlpCustomElements {
    VexlpByteValCustomElement[] byteElements;
    VexlpCharValCustomElement[] charElements;
    VexlpBoolValCustomElement[] boolElements;
    VexlpIntValCustomElement[] intElements;
    VexlpFloatValCustomElement[] floatElements;
    VexlpDoubleValCustomElement[] doubleElements;
    VexlpLongValCustomElement[] longElements;
    VexlpStringValCustomElement[] stringElements;
}

@VintfStability
parcelable VexlpCreateSessionParams {
    IVexlpCallbacks callbacks;
    boolean lowLatency;
    String[] extensionNames;
}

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

@VintfStability
parcelable VexlpSessionDescriptionParams {
    VexlpPortParam[] ports;
}

@VintfStability
parcelable VexlpPredefinedPortResponse {
    int portId;
    int status;
    int value;
}

@VintfStability
parcelable VexlpCustomPortResponse {
    int portId;
    int status;
    String description;
}

@VintfStability
parcelable VexlpBufferRequirementResponse {
    int portId;
    int bufferSize;
}

@VintfStability
parcelable VexlpSessionResponse {
    VexlpPredefinedPortResponse[] predefinedPorts;
    VexlpCustomPortResponse[] customPorts;
    VexlpBufferRequirementResponse[] bufferRequirements;
    VexlpCustomElements customElements;
}

@VintfStability
parcelable VexlpFence {
    int fenceId;
    int fenceType;
    NativeHandle handle;
}

@VintfStability
parcelable VexlpMemBuffer {
    int bufferId;
    int portId;
    @nullable NativeHandle handle;
    int offset;
    int size;
    int flags;
    @nullable VexlpFence[] fences;
}

@VintfStability
parcelable VexlpSPPBuffer {
    VexlpMemBuffer[] buffers;
    int portId;
    long timestamp;
    long token;
}

@VintfStability
parcelable VexlpReturnedBufferInfo {
    int bufferId;
    int portId;
    int filledSize;
}

@VintfStability
parcelable VexlpOBDInfo {
    int portId;
    long timestamp;
    long token;
    VexlpReturnedBufferInfo[] buffers;
}

@VintfStability
parcelable VexlpCustomElementsV2 {
    byte[] data;
}

@VintfStability
parcelable VexlpCustomElementsPackV2 {
    VexlpCustomElementsV2[] elements;
}

@VintfStability
parcelable VexlpFenceConfigurationParamsV2 {
    int fenceType;
    int count;
    long timeoutNs;
}

@VintfStability
parcelable VexlpSessionConfigurationParamsV2 {
    long flags;
    VexlpFenceConfigurationParamsV2 inputFences;
    VexlpFenceConfigurationParamsV2 outputFences;
}

@VintfStability
parcelable VexlpCreateSessionParamsV2 {
    IVexlpCallbacksV2 callbacks;
    VexlpSessionConfigurationParamsV2 configuration;
    String usecase;
}

@VintfStability
parcelable VexlpPortParamV2 {
    int portId;
    int portType;
    @nullable VexlpCustomElementsPackV2 pack;
}

@VintfStability
parcelable VexlpSessionDescriptionParamsV2 {
    String usecase;
    @nullable VexlpCustomElementsPackV2 pack;
}

@VintfStability
parcelable VexlpSessionResponseV2 {
    int status;
    VexlpPortParamV2[] ports;
    @nullable VexlpCustomElementsPackV2 pack;
}

@VintfStability
parcelable VexlpMemBufferV2 {
    int bufferId;
    long token;
    int portId;
    int offset;
    int size;
    boolean cached;
    long flags;
    @nullable NativeHandle handle;
    @nullable HardwareBuffer hardwareBuffer;
    @nullable VexlpFence[] fences;
}

@VintfStability
parcelable VexlpSPPBufferV2 {
    long token;
    VexlpMemBufferV2[] buffers;
    @nullable VexlpCustomElementsPackV2 pack;
}

@VintfStability
parcelable VexlpReturnedFenceInfoV2 {
    long bufferToken;
    @nullable VexlpFence[] fences;
}

@VintfStability
parcelable VexlpSPPReturnedInfoV2 {
    @nullable VexlpReturnedFenceInfoV2[] inputFences;
    @nullable VexlpReturnedFenceInfoV2[] outputFences;
}

@VintfStability
parcelable VexlpSPPDoneInfoV2 {
    int status;
    long token;
    long[] bufferTokens;
    @nullable VexlpCustomElementsPackV2 pack;
}

@VintfStability
parcelable VexlpExtensionInfoV2 {
    String name;
    String version;
}

@VintfStability
parcelable VexlpInfoV2 {
    String name;
    String value;
}

@VintfStability
parcelable VexlpUsecaseInfoV2 {
    String name;
    VexlpExtensionInfoV2 extension;
    VexlpInfoV2[] inputs;
    VexlpInfoV2[] outputs;
    VexlpInfoV2[] properties;
}
