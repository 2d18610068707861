package vendor.ovt.hardware.iwlan;

import android.hardware.radio.data.DataProfileInfo;
import android.hardware.radio.data.LinkAddress;
import android.hardware.radio.data.SliceInfo;
import vendor.ovt.hardware.iwlan.IIWlanIndication;
import vendor.ovt.hardware.iwlan.IIWlanResponse;

/** The IWLAN data service of one SIM slot. */
@VintfStability
oneway interface IIWlan {
    void setResponseFunctions(in IIWlanResponse response, in IIWlanIndication indication);
    void setupDataCall(in int serial, in int accessNetwork, in DataProfileInfo dataProfileInfo,
            in boolean roamingAllowed, in int reason, in LinkAddress[] addresses,
            in String[] dnses, in int pduSessionId, in SliceInfo sliceInfo,
            in boolean matchAllRuleAllowed);
    void deactivateDataCall(in int serial, in int cid, in int reason);
    void getDataCallList(in int serial);
    void getDataRegistrationState(in int serial);
    void getAllQualifiedNetworks(in int serial);
    void responseAcknowledgement();
}
