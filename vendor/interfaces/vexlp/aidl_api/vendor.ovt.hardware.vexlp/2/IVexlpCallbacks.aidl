// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
oneway interface IVexlpCallbacks {
    void OnDrainDone(in vendor.ovt.hardware.vexlp.VexlpError error);
    void OnError(in vendor.ovt.hardware.vexlp.VexlpError error);
    void OnFlushDone(in vendor.ovt.hardware.vexlp.VexlpError error);
    void OnReconfigDone(in vendor.ovt.hardware.vexlp.VexlpError error, in vendor.ovt.hardware.vexlp.VexlpSessionResponse response);
    void OnInputBufferDone(in vendor.ovt.hardware.vexlp.VexlpReturnedBufferInfo[] buffers);
    void OnInputBuffersDone(in vendor.ovt.hardware.vexlp.VexlpReturnedBufferInfo[] buffers);
    void OnOutputBufferDone(in vendor.ovt.hardware.vexlp.VexlpOBDInfo info);
    void OnOutputBuffersDone(in vendor.ovt.hardware.vexlp.VexlpOBDInfo[] infos);
    void OnSPPCustomResponse(in vendor.ovt.hardware.vexlp.VexlpCustomElements elements);
}
