package vendor.ovt.hardware.iwlan;

import android.hardware.radio.data.SetupDataCallResult;
import vendor.ovt.hardware.iwlan.IWlanDataRegStateResult;
import vendor.ovt.hardware.iwlan.IWlanResponseInfo;
import vendor.ovt.hardware.iwlan.QualifiedNetworks;

/** Answers of the IWLAN data service. */
@VintfStability
oneway interface IIWlanResponse {
    void acknowledgeRequest(in int serial);
    void setupDataCallResponse(in IWlanResponseInfo info, in SetupDataCallResult dcResponse);
    void deactivateDataCallResponse(in IWlanResponseInfo info);
    void getDataCallListResponse(in IWlanResponseInfo info, in SetupDataCallResult[] dcResponse);
    void getDataRegistrationStateResponse(in IWlanResponseInfo info,
            in IWlanDataRegStateResult regResponse);
    void getAllQualifiedNetworksResponse(in IWlanResponseInfo info,
            in QualifiedNetworks[] qualifiedNetworksList);
}
