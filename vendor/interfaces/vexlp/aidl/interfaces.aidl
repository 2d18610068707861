package vendor.ovt.hardware.vexlp;

@VintfStability
oneway interface IVexlpCallbacks {
    void OnDrainDone(in VexlpError error);
    void OnError(in VexlpError error);
    void OnFlushDone(in VexlpError error);
    void OnReconfigDone(in VexlpError error, in VexlpSessionResponse response);
    void OnInputBufferDone(in VexlpReturnedBufferInfo[] buffers);
    void OnInputBuffersDone(in VexlpReturnedBufferInfo[] buffers);
    void OnOutputBufferDone(in VexlpOBDInfo info);
    void OnOutputBuffersDone(in VexlpOBDInfo[] infos);
    void OnSPPCustomResponse(in VexlpCustomElements elements);
}

@VintfStability
oneway interface IVexlpCallbacksV2 {
    void OnSPPDone(in VexlpSPPDoneInfoV2 info);
    void OnFlushDone(in VexlpError error);
    void OnDrainDone(in VexlpError error);
    void OnReconfigDone(in VexlpSessionResponseV2 response);
    void OnError(in VexlpError error);
}

@VintfStability
interface IVexlp {
    VexlpError LoadExtensions(in String[] names, out int[] ids);
    VexlpError UnloadExtensions(in String[] names, out int[] ids);
    VexlpError CreateSession(in VexlpCreateSessionParams params,
        in @nullable VexlpCustomElements elements);
    VexlpError DestroySession();
    VexlpError OpenSession(in VexlpSessionDescriptionParams params,
        in VexlpCustomElements elements, out VexlpSessionResponse response);
    VexlpError CloseSession();
    VexlpError SendProcessingParameters(in VexlpSPPBuffer buffer,
        in @nullable VexlpCustomElements elements);
    VexlpError SendMultipleProcessingParameters(in VexlpSPPBuffer[] buffers,
        in @nullable VexlpCustomElements elements);
    VexlpError ReconfigureSession(in VexlpSessionDescriptionParams params,
        in @nullable VexlpCustomElements elements);
    VexlpError FlushSession();
    VexlpError DrainSession();
    VexlpError PreMapBuffers(in VexlpMemBuffer[] buffers, out int[] ids);
    VexlpError UnMapBuffers(in int[] ids, out int[] results);
}

@VintfStability
interface IVexlpV2 {
    void CreateSession(in VexlpCreateSessionParamsV2 params);
    void DestroySession();
    VexlpSessionResponseV2 OpenSession(in VexlpSessionDescriptionParamsV2 params);
    void CloseSession();
    @nullable VexlpSPPReturnedInfoV2 SendProcessingParameters(in VexlpSPPBufferV2 buffer);
    void ReconfigureSession(in VexlpSessionDescriptionParamsV2 params);
    void FlushSession();
    void DrainSession();
    void PreMapBuffers(in VexlpMemBufferV2[] buffers);
    void UnMapBuffers(in long[] tokens);
}

@VintfStability
interface IVexlpService {
    IVexlp AcquireVexlpSession(in int sessionType);
    IVexlpV2 AcquireVexlpSessionV2(in int sessionType, in @nullable String usecase);
    void QueryVexlpInfo(in String name, out VexlpInfoV2[] infos);
    void QueryVexlpUsecaseInfo(in String name, out VexlpUsecaseInfoV2[] usecases);
}
