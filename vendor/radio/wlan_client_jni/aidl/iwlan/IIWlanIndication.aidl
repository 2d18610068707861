package vendor.ovt.hardware.iwlan;

import android.hardware.radio.data.DataProfileInfo;
import android.hardware.radio.data.SetupDataCallResult;
import vendor.ovt.hardware.iwlan.QualifiedNetworks;

/** What the IWLAN data service reports by itself. */
@VintfStability
oneway interface IIWlanIndication {
    void modemSupportNotPresent();
    void dataRegistrationStateChangeIndication();
    void dataCallListChanged(in int type, in SetupDataCallResult[] dcList);
    void qualifiedNetworksChangeIndication(in QualifiedNetworks[] qualifiedNetworksIndicationList);
    void unthrottleApn(in int type, in DataProfileInfo dataProfileInfo);
}
