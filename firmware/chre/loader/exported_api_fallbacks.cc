// Runtime API functions that nanoapps may import but whose services this
// firmware does not have yet (audio, BLE, GNSS, Wi-Fi, WWAN, user settings,
// RPC services, the legacy host message). Each answers as an unsupported
// service does: false, 0, no capabilities. They are weak, so the service's
// own definition replaces one when it lands.

#include <cstdint>

extern "C" {
__attribute__((weak)) uint64_t chreAudioConfigureSource() { return 0; }
__attribute__((weak)) uint64_t chreAudioGetSource() { return 0; }
__attribute__((weak)) uint64_t chreBleGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreBleGetFilterCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreBleFlushAsync() { return 0; }
__attribute__((weak)) uint64_t chreBleGetScanStatus() { return 0; }
__attribute__((weak)) uint64_t chreBleReadRssiAsync() { return 0; }
__attribute__((weak)) uint64_t chreBleSocketAccept() { return 0; }
__attribute__((weak)) uint64_t chreBleSocketSend() { return 0; }
__attribute__((weak)) uint64_t chreBleStartScanAsync() { return 0; }
__attribute__((weak)) uint64_t chreBleStartScanAsyncV1_9() { return 0; }
__attribute__((weak)) uint64_t chreBleStopScanAsync() { return 0; }
__attribute__((weak)) uint64_t chreBleStopScanAsyncV1_9() { return 0; }
__attribute__((weak)) uint64_t chreGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreGnssConfigurePassiveLocationListener() { return 0; }
__attribute__((weak)) uint64_t chreGnssGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreGnssLocationSessionStartAsync() { return 0; }
__attribute__((weak)) uint64_t chreGnssLocationSessionStopAsync() { return 0; }
__attribute__((weak)) uint64_t chreGnssMeasurementSessionStartAsync() { return 0; }
__attribute__((weak)) uint64_t chreGnssMeasurementSessionStopAsync() { return 0; }
__attribute__((weak)) uint64_t chreSendMessageToHost() { return 0; }
__attribute__((weak)) uint64_t chreUserSettingConfigureEvents() { return 0; }
__attribute__((weak)) uint64_t chreUserSettingGetState() { return 0; }
__attribute__((weak)) uint64_t chreWifiConfigureScanMonitorAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreWifiRequestScanAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiRequestRangingAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiNanRequestRangingAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiNanSubscribe() { return 0; }
__attribute__((weak)) uint64_t chreWifiNanSubscribeCancel() { return 0; }
__attribute__((weak)) uint64_t chreWwanGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreWwanGetCellInfoAsync() { return 0; }
__attribute__((weak)) uint64_t chrePublishRpcServices() { return 0; }
}
