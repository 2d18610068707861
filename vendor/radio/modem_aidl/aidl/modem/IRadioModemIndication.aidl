package android.hardware.radio.modem;

import android.hardware.radio.RadioIndicationType;
import android.hardware.radio.modem.HardwareConfig;
import android.hardware.radio.modem.ImeiInfo;
import android.hardware.radio.modem.RadioCapability;
import android.hardware.radio.modem.RadioState;

/** What the modem reports by itself. */
@VintfStability
oneway interface IRadioModemIndication {
    void hardwareConfigChanged(in RadioIndicationType type, in HardwareConfig[] configs);
    void modemReset(in RadioIndicationType type, in String reason);
    void radioCapabilityIndication(in RadioIndicationType type, in RadioCapability rc);
    void radioStateChanged(in RadioIndicationType type, in RadioState radioState);
    void rilConnected(in RadioIndicationType type);
    void onImeiMappingChanged(in RadioIndicationType type, in ImeiInfo imeiInfo);
}
