// Vendor events of the controller into the CCC parsers: time-sync,
// presence and confidence reports and command answers. Byte 0 chooses the
// generation (even: common, odd: legacy); the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"

using namespace bluetooth_hal::extensions::ccc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Generation generation = (data[0] & 1) ? Generation::kLegacy : Generation::kCommon;
  const HalPacket packet(std::vector<uint8_t>(data + 1, data + size));
  volatile size_t sink = 0;
  const BluetoothCccTimesyncEvent timesync(packet, generation);
  if (timesync.IsValid()) {
    sink = sink + timesync.GetTimestamp() + timesync.GetTimesyncOffset() +
           static_cast<size_t>(timesync.GetEventId()) +
           static_cast<size_t>(timesync.GetDirection()) + timesync.GetAddress()[0];
  }
  const PresenceReportEvent presence(packet, generation);
  if (presence.IsValid()) {
    sink = sink + presence.GetAddress()[5] + static_cast<size_t>(presence.GetPresenceReport());
  }
  const ConfidenceReportEvent confidence(packet, generation);
  if (confidence.IsValid()) sink = sink + confidence.GetConnectionHandle();
  sink = sink + IsCccCommandSuccess(packet, generation);
  return 0;
}
