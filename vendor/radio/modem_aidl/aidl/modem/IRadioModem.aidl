package android.hardware.radio.modem;

import android.hardware.radio.modem.DeviceStateType;
import android.hardware.radio.modem.IRadioModemIndication;
import android.hardware.radio.modem.IRadioModemResponse;
import android.hardware.radio.modem.NvWriteItem;
import android.hardware.radio.modem.RadioCapability;
import android.hardware.radio.modem.ResetNvType;

/** The modem of one SIM slot. Every request is answered through the response callback. */
@VintfStability
oneway interface IRadioModem {
    void enableModem(in int serial, in boolean on);
    void getBasebandVersion(in int serial);
    void getDeviceIdentity(in int serial);
    void getHardwareConfig(in int serial);
    void getModemActivityInfo(in int serial);
    void getModemStackStatus(in int serial);
    void getRadioCapability(in int serial);
    void nvReadItem(in int serial, in int itemId);
    void nvResetConfig(in int serial, in ResetNvType resetType);
    void nvWriteCdmaPrl(in int serial, in byte[] prl);
    void nvWriteItem(in int serial, in NvWriteItem item);
    void requestShutdown(in int serial);
    void responseAcknowledgement();
    void sendDeviceState(in int serial, in DeviceStateType deviceStateType, in boolean state);
    void setRadioCapability(in int serial, in RadioCapability rc);
    void setRadioPower(in int serial, in boolean powerOn, in boolean forEmergencyCall,
            in boolean preferredForEmergencyCall);
    void setResponseFunctions(in IRadioModemResponse radioModemResponse,
            in IRadioModemIndication radioModemIndication);
    void getImei(in int serial);
}
