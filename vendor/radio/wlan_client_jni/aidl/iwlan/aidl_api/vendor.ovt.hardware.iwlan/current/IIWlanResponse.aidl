// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.iwlan;

@VintfStability
oneway interface IIWlanResponse {
    void acknowledgeRequest(in int serial);
    void setupDataCallResponse(in vendor.ovt.hardware.iwlan.IWlanResponseInfo info, in android.hardware.radio.data.SetupDataCallResult dcResponse);
    void deactivateDataCallResponse(in vendor.ovt.hardware.iwlan.IWlanResponseInfo info);
    void getDataCallListResponse(in vendor.ovt.hardware.iwlan.IWlanResponseInfo info, in android.hardware.radio.data.SetupDataCallResult[] dcResponse);
    void getDataRegistrationStateResponse(in vendor.ovt.hardware.iwlan.IWlanResponseInfo info, in vendor.ovt.hardware.iwlan.IWlanDataRegStateResult regResponse);
    void getAllQualifiedNetworksResponse(in vendor.ovt.hardware.iwlan.IWlanResponseInfo info, in vendor.ovt.hardware.iwlan.QualifiedNetworks[] qualifiedNetworksList);
}
