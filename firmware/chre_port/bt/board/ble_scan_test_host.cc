// Runs a filtered scan from end to end: the caller's thread brings up the controller and sets an
// address, then a nanoapp on the event loop asks for the scan and logs what arrives. The steps
// depend on each other, so the caller's thread polls until the address command is accepted and the
// runtime's singletons exist. The nanoapp is only started after that, through a posted callback.
#define PW_LOG_MODULE_NAME "BT"

#include "ble_scan_test_host.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "chre/bt/platform_bt_offload_manager.h"
#include "chre/core/ble_request_manager.h"
#include "chre/core/event_loop_manager.h"
#include "chre/target_platform/static_nanoapp.h"
#include "pw_log/log.h"

namespace chre {
namespace {

using namespace std::chrono_literals;

// Scans for service data of the 16-bit UUID 0xFE2C and logs what it gets.
class BleScanTestNanoapp : public vek::chre::StaticNanoapp {
 public:
  BleScanTestNanoapp() : StaticNanoapp("ble_scan_test", 0x0123'4567'0000'B1E5ull) {}

  // Returns true even when the scan request is refused, so the nanoapp stays loaded and the log
  // carries the outcome. `started` means accepted; success comes with the async result event.
  bool DoStart() override {
    static chreBleGenericFilter filter{};
    filter.type = CHRE_BLE_AD_TYPE_SERVICE_DATA_WITH_UUID_16_LE;
    filter.len = 2;
    // The UUID is matched in little-endian order, so 0xFE2C is 2C then FE, and both bytes are
    // fully masked in.
    filter.data[0] = 0x2C;
    filter.data[1] = 0xFE;
    filter.dataMask[0] = 0xFF;
    filter.dataMask[1] = 0xFF;
    const chreBleScanFilterV1_9 scanFilter{CHRE_BLE_RSSI_THRESHOLD_NONE, 1, &filter, 0, nullptr};
    const bool started = BleRequestManagerSingleton::get()->startScanAsync(
        static_cast<uint16_t>(chreGetInstanceId()), CHRE_BLE_SCAN_MODE_AGGRESSIVE, 0, &scanFilter,
        nullptr);
    PW_LOG_INFO("BLE scan test: scan requested %d", started ? 1 : 0);
    return true;
  }

  void DoHandleEvent(uint32_t, uint16_t eventType, const void* eventData) override {
    if (eventType == CHRE_EVENT_BLE_ASYNC_RESULT) {
      const auto* result = static_cast<const chreAsyncResult*>(eventData);
      PW_LOG_INFO("BLE scan test: scan started success=%u error=%u",
                  static_cast<unsigned>(result->success), static_cast<unsigned>(result->errorCode));
    } else if (eventType == CHRE_EVENT_BLE_ADVERTISEMENT) {
      const auto* event = static_cast<const chreBleAdvertisementEvent*>(eventData);
      for (uint16_t i = 0; i < event->numReports; ++i) {
        const chreBleAdvertisingReport& report = event->reports[i];
        // Two digits for each of at most 64 bytes, plus the terminator; longer reports are cut in
        // the log. Each snprintf writes two digits and a terminator that the next one overwrites:
        // byte 63 fills 126 and 127 and ends the string at 128.
        char hex[2 * 64 + 1] = {};
        const size_t length = report.dataLength < 64 ? report.dataLength : 64;
        for (size_t b = 0; b < length; ++b) {
          std::snprintf(hex + 2 * b, 3, "%02X", report.data[b]);
        }
        PW_LOG_INFO("BLE scan test: report %s", hex);
      }
    }
  }
};

void startNanoapp(uint16_t, void*, void*) {
  // Static, so the nanoapp object outlives this callback.
  static BleScanTestNanoapp app;
  UniquePtr<Nanoapp> nanoapp = vek::chre::Load(app);
  EventLoopManagerSingleton::get()->getEventLoop().startNanoapp(nanoapp);
}

}  // namespace

void RunBleScanTest() {
  PlatformBtOffloadManager& manager = *GetBtOffloadManager();
  // Nothing here consumes packets for the host, so the callback drops each one and reports it as
  // delivered.
  manager.mHostClient.enableHWInterface(
      true, [](H4PacketType, const uint8_t*, uint32_t) { return true; });
  manager.mHostClient.setPowerState(true, true);
  const pw::Status reset = manager.mTestClient.HciReset();
  PW_LOG_INFO("BLE scan test: reset %s", reset.str());
  // The host's stack sets its random address before it scans.
  const uint8_t setRandomAddress[] = {0x01, 0x05, 0x20, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};
  // Tries again every 10 ms with no limit, so this call does not return while the message keeps
  // being refused.
  while (!manager.mHostClient.sendHciMessage(setRandomAddress, sizeof(setRandomAddress), true)) {
    std::this_thread::sleep_for(10ms);
  }
  // The post below needs the event loop manager, and the nanoapp's start uses the BLE request
  // manager, so both have to exist first.
  while (!EventLoopManagerSingleton::isInitialized() ||
         !BleRequestManagerSingleton::isInitialized()) {
    std::this_thread::sleep_for(10ms);
  }
  // Posted rather than called, so that startNanoapp runs on the event loop's thread and not on
  // this one.
  EventLoopManagerSingleton::get()->postSystemEvent(
      static_cast<uint16_t>(SystemCallbackType::FinishLoadingNanoapp), nullptr, startNanoapp,
      nullptr);
}

}  // namespace chre
