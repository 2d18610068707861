// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.iwlan;

@VintfStability
oneway interface IIWlan {
    void setResponseFunctions(in vendor.ovt.hardware.iwlan.IIWlanResponse response, in vendor.ovt.hardware.iwlan.IIWlanIndication indication);
    void setupDataCall(in int serial, in int accessNetwork, in android.hardware.radio.data.DataProfileInfo dataProfileInfo, in boolean roamingAllowed, in int reason, in android.hardware.radio.data.LinkAddress[] addresses, in String[] dnses, in int pduSessionId, in android.hardware.radio.data.SliceInfo sliceInfo, in boolean matchAllRuleAllowed);
    void deactivateDataCall(in int serial, in int cid, in int reason);
    void getDataCallList(in int serial);
    void getDataRegistrationState(in int serial);
    void getAllQualifiedNetworks(in int serial);
    void responseAcknowledgement();
}
