// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
oneway interface IVexlpCallbacksV2 {
    void OnSPPDone(in vendor.ovt.hardware.vexlp.VexlpSPPDoneInfoV2 info);
    void OnFlushDone(in vendor.ovt.hardware.vexlp.VexlpError error);
    void OnDrainDone(in vendor.ovt.hardware.vexlp.VexlpError error);
    void OnReconfigDone(in vendor.ovt.hardware.vexlp.VexlpSessionResponseV2 response);
    void OnError(in vendor.ovt.hardware.vexlp.VexlpError error);
}
