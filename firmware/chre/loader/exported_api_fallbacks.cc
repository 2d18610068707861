// Runtime API functions that nanoapps may import but whose services this
// firmware does not have yet (audio, BLE sockets, Wi-Fi, WWAN). Each answers
// as an unsupported service does: false, 0, no capabilities. They are weak,
// so the service's own definition replaces one when it lands.

#include <cstdint>

extern "C" {
__attribute__((weak)) uint64_t chreAudioConfigureSource() { return 0; }
__attribute__((weak)) uint64_t chreAudioGetSource() { return 0; }
__attribute__((weak)) uint64_t chreBleSocketAccept() { return 0; }
__attribute__((weak)) uint64_t chreGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreWifiConfigureScanMonitorAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreWifiRequestScanAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiRequestRangingAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiNanRequestRangingAsync() { return 0; }
__attribute__((weak)) uint64_t chreWifiNanSubscribe() { return 0; }
__attribute__((weak)) uint64_t chreWifiNanSubscribeCancel() { return 0; }
__attribute__((weak)) uint64_t chreWwanGetCapabilities() { return 0; }
__attribute__((weak)) uint64_t chreWwanGetCellInfoAsync() { return 0; }
}
