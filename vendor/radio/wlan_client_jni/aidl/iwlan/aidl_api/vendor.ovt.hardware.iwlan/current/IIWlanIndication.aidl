// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.iwlan;

@VintfStability
oneway interface IIWlanIndication {
    void modemSupportNotPresent();
    void dataRegistrationStateChangeIndication();
    void dataCallListChanged(in int type, in android.hardware.radio.data.SetupDataCallResult[] dcList);
    void qualifiedNetworksChangeIndication(in vendor.ovt.hardware.iwlan.QualifiedNetworks[] qualifiedNetworksIndicationList);
    void unthrottleApn(in int type, in android.hardware.radio.data.DataProfileInfo dataProfileInfo);
}
