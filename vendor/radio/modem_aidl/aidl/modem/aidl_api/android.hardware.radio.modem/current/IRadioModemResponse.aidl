// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
oneway interface IRadioModemResponse {
    void acknowledgeRequest(in int serial);
    void enableModemResponse(in android.hardware.radio.RadioResponseInfo info);
    void getBasebandVersionResponse(in android.hardware.radio.RadioResponseInfo info, in String version);
    void getDeviceIdentityResponse(in android.hardware.radio.RadioResponseInfo info, in String imei, in String imeisv, in String esn, in String meid);
    void getHardwareConfigResponse(in android.hardware.radio.RadioResponseInfo info, in android.hardware.radio.modem.HardwareConfig[] config);
    void getModemActivityInfoResponse(in android.hardware.radio.RadioResponseInfo info, in android.hardware.radio.modem.ActivityStatsInfo activityInfo);
    void getModemStackStatusResponse(in android.hardware.radio.RadioResponseInfo info, in boolean isEnabled);
    void getRadioCapabilityResponse(in android.hardware.radio.RadioResponseInfo info, in android.hardware.radio.modem.RadioCapability rc);
    void nvReadItemResponse(in android.hardware.radio.RadioResponseInfo info, in String result);
    void nvResetConfigResponse(in android.hardware.radio.RadioResponseInfo info);
    void nvWriteCdmaPrlResponse(in android.hardware.radio.RadioResponseInfo info);
    void nvWriteItemResponse(in android.hardware.radio.RadioResponseInfo info);
    void requestShutdownResponse(in android.hardware.radio.RadioResponseInfo info);
    void sendDeviceStateResponse(in android.hardware.radio.RadioResponseInfo info);
    void setRadioCapabilityResponse(in android.hardware.radio.RadioResponseInfo info, in android.hardware.radio.modem.RadioCapability rc);
    void setRadioPowerResponse(in android.hardware.radio.RadioResponseInfo info);
    void getImeiResponse(in android.hardware.radio.RadioResponseInfo responseInfo, in android.hardware.radio.modem.ImeiInfo imeiInfo);
}
