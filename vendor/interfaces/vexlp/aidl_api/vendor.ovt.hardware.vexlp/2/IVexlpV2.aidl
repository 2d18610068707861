// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
interface IVexlpV2 {
    void CreateSession(in vendor.ovt.hardware.vexlp.VexlpCreateSessionParamsV2 params);
    void DestroySession();
    vendor.ovt.hardware.vexlp.VexlpSessionResponseV2 OpenSession(in vendor.ovt.hardware.vexlp.VexlpSessionDescriptionParamsV2 params);
    void CloseSession();
    @nullable vendor.ovt.hardware.vexlp.VexlpSPPReturnedInfoV2 SendProcessingParameters(in vendor.ovt.hardware.vexlp.VexlpSPPBufferV2 buffer);
    void ReconfigureSession(in vendor.ovt.hardware.vexlp.VexlpSessionDescriptionParamsV2 params);
    void FlushSession();
    void DrainSession();
    void PreMapBuffers(in vendor.ovt.hardware.vexlp.VexlpMemBufferV2[] buffers);
    void UnMapBuffers(in long[] tokens);
}
