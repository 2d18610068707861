// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
interface IVexlpService {
    vendor.ovt.hardware.vexlp.IVexlp AcquireVexlpSession(in int sessionType);
    vendor.ovt.hardware.vexlp.IVexlpV2 AcquireVexlpSessionV2(in int sessionType, in @nullable String usecase);
    void QueryVexlpInfo(in String name, out vendor.ovt.hardware.vexlp.VexlpInfoV2[] infos);
    void QueryVexlpUsecaseInfo(in String name, out vendor.ovt.hardware.vexlp.VexlpUsecaseInfoV2[] usecases);
}
