// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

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
    void nvResetConfig(in int serial, in android.hardware.radio.modem.ResetNvType resetType);
    void nvWriteCdmaPrl(in int serial, in byte[] prl);
    void nvWriteItem(in int serial, in android.hardware.radio.modem.NvWriteItem item);
    void requestShutdown(in int serial);
    void responseAcknowledgement();
    void sendDeviceState(in int serial, in android.hardware.radio.modem.DeviceStateType deviceStateType, in boolean state);
    void setRadioCapability(in int serial, in android.hardware.radio.modem.RadioCapability rc);
    void setRadioPower(in int serial, in boolean powerOn, in boolean forEmergencyCall, in boolean preferredForEmergencyCall);
    void setResponseFunctions(in android.hardware.radio.modem.IRadioModemResponse radioModemResponse, in android.hardware.radio.modem.IRadioModemIndication radioModemIndication);
    void getImei(in int serial);
}
