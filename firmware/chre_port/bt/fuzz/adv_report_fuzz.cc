// Fuzz target: controller events into the arbiter while the runtime's
// scanner scans with a filter, so that advertising reports (the vendor
// filter-match event and the LE extended advertising report) reach the
// scanner and the scan multiplexer. Input: one event (code, length,
// parameters) per record of [length][bytes].

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chre/bt/bt_scan_multiplexer.h"
#include "chre/bt/chre_le_scanner.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"

namespace {

void FreeEvent(chreBleAdvertisementEvent* event) {
  chre::ChreLeScanner::freeAdvertisementEvent(event);
}

const chrePalBleCallbacks kCallbacks = {nullptr, nullptr, FreeEvent, nullptr,
                                        nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vek::freertos::test::ResetPort();
    chre::bt_test::StartSteadyClock();
    return true;
  }();
  (void)started;
  chre::bt_test::OffloadBench bench;
  chre::BtScanMultiplexer mux(bench.worker, bench.arbiter, bench.uart,
                              bench.settings.hciSettings.scanClientSettings);
  mux.registerWithArbiter();
  chre::ChreLeScanner scanner(bench.arbiter, bench.settings.hciSettings, 1);
  scanner.registerWithArbiter();
  mux.setScanResyncCallback([&](uint16_t opcode) { scanner.onScanResyncRequired(opcode); });
  scanner.openPal(&kCallbacks);
  bench.PowerOn();
  bench.SendFromHost({0x01, 0x05, 0x20, 0x06, 1, 2, 3, 4, 5, 0xC6});
  chreBleGenericFilter filter{};
  filter.type = 0xFF;
  filter.len = 1;
  const chreBleScanFilterV1_9 scanFilter{-128, 1, &filter, 0, nullptr};
  scanner.startScan(CHRE_BLE_SCAN_MODE_AGGRESSIVE, 0, &scanFilter);
  bench.Pump();

  std::vector<uint8_t> event;
  size_t at = 0;
  while (at + 1 <= size) {
    const size_t length = data[at];
    at += 1;
    if (length > size - at) break;
    event.assign(data + at, data + at + length);
    // Command responses would be matched to commands that were never sent.
    if (length >= 1 && event[0] != 0x0E && event[0] != 0x0F) {
      bench.arbiter.onHciPacketReceivedFromController(chre::H4PacketType::kEvent, event.data(),
                                                      static_cast<uint32_t>(event.size()));
    }
    at += length;
  }
  bench.Pump();
  bench.PowerOff();
  return 0;
}
