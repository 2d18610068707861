// Quality reports from the controller into the handler and every report
// class. Byte 0 chooses the vendor-capability key (the report version) the
// handler has seen; the rest is the packet from its H4 type byte on.
#include <cstddef>
#include <cstdint>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/bqr/bqr_handler.h"

namespace {

using bluetooth_hal::hci::HalPacket;
using namespace bluetooth_hal::bqr;

HalPacket VendorCapabilityAnswer(uint8_t choice) {
  static constexpr uint16_t kKeys[] = {0x0001, 0x0101, 0x0201, 0x0301, 0x0401, 0x0501, 0x0601};
  const uint16_t key = kKeys[choice % (sizeof(kKeys) / sizeof(kKeys[0]))];
  return HalPacket{0x04,
                   0x0E,
                   0x0E,
                   0x01,
                   0x53,
                   0xFD,
                   0x00,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   static_cast<uint8_t>(key & 0xFF),
                   static_cast<uint8_t>(key >> 8)};
}

template <typename Event>
size_t Exercise(const HalPacket& packet) {
  const Event event(packet);
  return event.ToString().size() + event.ToBqrString().size() + (event.IsValid() ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const HalPacket packet(std::vector<uint8_t>(data + 1, data + size));

  BqrHandler handler;
  handler.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor,
                                  VendorCapabilityAnswer(data[0]));
  handler.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor, packet);
  // The packet itself may be a vendor-capabilities answer.
  handler.OnBluetoothDisabled();
  handler.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor, packet);

  size_t total = Exercise<BqrEvent>(packet);
  total += Exercise<BqrLinkQualityEventV1ToV3>(packet);
  total += Exercise<BqrLinkQualityEventV4>(packet);
  total += Exercise<BqrLinkQualityEventV5>(packet);
  total += Exercise<BqrLinkQualityEventV6>(packet);
  total += Exercise<BqrLinkQualityEventV7>(packet);
  total += Exercise<BqrRootInflammationEvent>(packet);
  total += Exercise<BqrEnergyMonitoringEvent>(packet);
  total += Exercise<BqrEnergyMonitoringEventV6>(packet);
  total += Exercise<BqrEnergyMonitoringEventV7>(packet);
  total += Exercise<BqrAdvanceRfStatsEvent>(packet);
  total += Exercise<BqrAdvanceRfStatsEventV7>(packet);
  // Nothing is kept: only the parse and the texts are under test.
  return total > 0 ? 0 : 0;
}
