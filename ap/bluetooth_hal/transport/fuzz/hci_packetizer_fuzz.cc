// The controller's byte stream into the H4 packetizer, with or without
// stream rescue, in reads of a size the input chooses. Input: a flags byte
// (bit 0: rescue enabled), a read size byte (0 means 1), then the stream.
// Every packet delivered must be exactly as long as its header announces,
// and no call may consume more than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/transport/hci_packetizer.h"
#include "pathroot/pathroot.h"

namespace {

using bluetooth_hal::hci::HalPacket;

// Handles 0x0040 and 0x0041 are connected.
class TwoConnections : public bluetooth_hal::hci::BluetoothActivities {
 public:
  bool HasConnectedDevice() const override { return true; }
  bool IsConnected(uint16_t handle) const override { return handle == 0x40 || handle == 0x41; }
  size_t GetConnectionHandleCount() const override { return 2; }
  std::function<void()> RegisterConnectionCountChangedCallback(std::function<void(int)>) override {
    return [] {};
  }
};

size_t Announced(const HalPacket& p) {
  switch (p[0]) {
    case 0x01:
    case 0x03:
      return 4u + p[3];
    case 0x04:
      return 3u + p[2];
    case 0x02:
    case 0x70:
      return 5u + static_cast<size_t>(p[3] | (p[4] << 8));
    case 0x05:
      return 5u + static_cast<size_t>(p[3] | ((p[4] & 0x3F) << 8));
    default:
      abort();
  }
}

void SetRescue(bool enabled) {
  static int current = -1;
  if (current == static_cast<int>(enabled)) return;
  current = enabled;
  bluetooth_hal::config::HalConfigLoader::GetLoader().LoadConfigFromString(
      enabled ? R"({"enhanced_packet_validation_supported": true})" : "{}");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kernel log lines of refused reads go nowhere: the root has no
  // "/dev/kmsg" (it does not exist).
  static const bool rooted = (vek::pathroot::SetRoot("/tmp/hci_packetizer_fuzz.no-root"), true);
  (void)rooted;
  if (size < 2) return 0;
  SetRescue((data[0] & 1) != 0);
  const size_t read_size = data[1] == 0 ? 1 : data[1];
  static TwoConnections activities;
  bluetooth_hal::transport::HciPacketizer packetizer(
      [](const HalPacket& packet) {
        if (packet.size() < 3 || packet.size() != Announced(packet)) abort();
      },
      &activities);
  std::span<const uint8_t> stream(data + 2, size - 2);
  while (!stream.empty()) {
    std::span<const uint8_t> read = stream.first(std::min(read_size, stream.size()));
    stream = stream.subspan(read.size());
    while (!read.empty()) {
      const size_t used = packetizer.ProcessData(read);
      if (used > read.size()) abort();
      if (used == 0) break;  // refused: the reader drops the read
      read = read.subspan(used);
    }
  }
  return 0;
}
