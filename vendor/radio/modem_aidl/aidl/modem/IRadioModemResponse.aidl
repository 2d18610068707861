package android.hardware.radio.modem;

import android.hardware.radio.RadioResponseInfo;
import android.hardware.radio.modem.ActivityStatsInfo;
import android.hardware.radio.modem.HardwareConfig;
import android.hardware.radio.modem.ImeiInfo;
import android.hardware.radio.modem.RadioCapability;

/** The client's answers to its requests, each tied to a serial. */
@VintfStability
oneway interface IRadioModemResponse {
    void acknowledgeRequest(in int serial);
    void enableModemResponse(in RadioResponseInfo info);
    void getBasebandVersionResponse(in RadioResponseInfo info, in String version);
    void getDeviceIdentityResponse(in RadioResponseInfo info, in String imei, in String imeisv,
            in String esn, in String meid);
    void getHardwareConfigResponse(in RadioResponseInfo info, in HardwareConfig[] config);
    void getModemActivityInfoResponse(in RadioResponseInfo info, in ActivityStatsInfo activityInfo);
    void getModemStackStatusResponse(in RadioResponseInfo info, in boolean isEnabled);
    void getRadioCapabilityResponse(in RadioResponseInfo info, in RadioCapability rc);
    void nvReadItemResponse(in RadioResponseInfo info, in String result);
    void nvResetConfigResponse(in RadioResponseInfo info);
    void nvWriteCdmaPrlResponse(in RadioResponseInfo info);
    void nvWriteItemResponse(in RadioResponseInfo info);
    void requestShutdownResponse(in RadioResponseInfo info);
    void sendDeviceStateResponse(in RadioResponseInfo info);
    void setRadioCapabilityResponse(in RadioResponseInfo info, in RadioCapability rc);
    void setRadioPowerResponse(in RadioResponseInfo info);
    void getImeiResponse(in RadioResponseInfo responseInfo, in ImeiInfo imeiInfo);
}
