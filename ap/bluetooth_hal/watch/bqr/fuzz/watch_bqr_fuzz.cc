// Quality reports from the controller into the watch's handler and its
// version-7 and per-packet logging classes. Byte 0 chooses the report
// version the handler has seen; the rest is the packet from its H4 type
// byte on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/watch/bqr/zandrel_bqr_handler.h"

namespace {

using bluetooth_hal::hci::HalPacket;
using namespace bluetooth_hal::zandrel::bqr;

HalPacket VendorCapabilityAnswer(uint8_t choice) {
  static constexpr uint16_t kKeys[] = {0x0001, 0x0201, 0x0301, 0x0401, 0x0501};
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
  return event.ToGenericParametersString().size() + event.ToVendorParametersString().size() +
         event.ToVendorBqrString().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const HalPacket packet(std::vector<uint8_t>(data + 1, data + size));

  ZandrelBqrHandler handler;
  handler.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor,
                                  VendorCapabilityAnswer(data[0]));
  handler.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor, packet);

  size_t total = Exercise<ZandrelBqrLinkQualityEventV7>(packet);
  total += Exercise<ZandrelWatchBqrLinkQualityEventV7>(packet);
  const ZandrelBqrPerPacketLoggingEvent ppl(packet);
  total += ppl.ToString().size() + ppl.ToBqrString().size();
  return total > 0 ? 0 : 0;
}
