// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.vexlp;

@VintfStability
parcelable VexlpSessionResponse {
    vendor.ovt.hardware.vexlp.VexlpPredefinedPortResponse[] predefinedPorts;
    vendor.ovt.hardware.vexlp.VexlpCustomPortResponse[] customPorts;
    vendor.ovt.hardware.vexlp.VexlpBufferRequirementResponse[] bufferRequirements;
    vendor.ovt.hardware.vexlp.VexlpCustomElements customElements;
}
