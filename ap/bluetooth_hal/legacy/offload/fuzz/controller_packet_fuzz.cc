// Packets from the MCU into the offload reader: every read stays within the
// received bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bluetooth_hal/legacy/offload/bt_offload_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> packet(data, size);
  const auto read = android::hardware::bluetooth::hci::ReadControllerPacket(packet);
  if (read.ok()) {
    const auto payload = read->payload;
    if (!payload.empty() &&
        (payload.data() < packet.data() || payload.data() + payload.size() > data + size)) {
      __builtin_trap();
    }
    (void)android::hardware::bluetooth::hci::DataLinkCmdToString(read->cmd);
  }
  return 0;
}
