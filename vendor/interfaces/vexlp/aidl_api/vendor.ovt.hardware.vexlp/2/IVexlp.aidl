// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
interface IVexlp {
    vendor.ovt.hardware.vexlp.VexlpError LoadExtensions(in String[] names, out int[] ids);
    vendor.ovt.hardware.vexlp.VexlpError UnloadExtensions(in String[] names, out int[] ids);
    vendor.ovt.hardware.vexlp.VexlpError CreateSession(in vendor.ovt.hardware.vexlp.VexlpCreateSessionParams params, in @nullable vendor.ovt.hardware.vexlp.VexlpCustomElements elements);
    vendor.ovt.hardware.vexlp.VexlpError DestroySession();
    vendor.ovt.hardware.vexlp.VexlpError OpenSession(in vendor.ovt.hardware.vexlp.VexlpSessionDescriptionParams params, in vendor.ovt.hardware.vexlp.VexlpCustomElements elements, out vendor.ovt.hardware.vexlp.VexlpSessionResponse response);
    vendor.ovt.hardware.vexlp.VexlpError CloseSession();
    vendor.ovt.hardware.vexlp.VexlpError SendProcessingParameters(in vendor.ovt.hardware.vexlp.VexlpSPPBuffer buffer, in @nullable vendor.ovt.hardware.vexlp.VexlpCustomElements elements);
    vendor.ovt.hardware.vexlp.VexlpError SendMultipleProcessingParameters(in vendor.ovt.hardware.vexlp.VexlpSPPBuffer[] buffers, in @nullable vendor.ovt.hardware.vexlp.VexlpCustomElements elements);
    vendor.ovt.hardware.vexlp.VexlpError ReconfigureSession(in vendor.ovt.hardware.vexlp.VexlpSessionDescriptionParams params, in @nullable vendor.ovt.hardware.vexlp.VexlpCustomElements elements);
    vendor.ovt.hardware.vexlp.VexlpError FlushSession();
    vendor.ovt.hardware.vexlp.VexlpError DrainSession();
    vendor.ovt.hardware.vexlp.VexlpError PreMapBuffers(in vendor.ovt.hardware.vexlp.VexlpMemBuffer[] buffers, out int[] ids);
    vendor.ovt.hardware.vexlp.VexlpError UnMapBuffers(in int[] ids, out int[] results);
}
