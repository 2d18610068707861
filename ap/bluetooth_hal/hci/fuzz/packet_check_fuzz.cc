// Packets as the stack hands them to the HAL, into the check that decides
// whether one is whole: the first byte is the H4 type, the rest the packet.
// The check reads only the packet's own bytes (the sanitizers see to that),
// and a packet it calls whole holds exactly what its header announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "bluetooth_hal/hci/hci_packet_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t type = data[0];
  const std::span<const uint8_t> packet(data + 1, size - 1);
  const std::optional<size_t> announced = bluetooth_hal::hci::AnnouncedHciPacketSize(type, packet);
  const bool whole = bluetooth_hal::hci::IsWholeHciPacket(type, packet);
  if (whole != (announced.has_value() && *announced == packet.size())) std::abort();
  if (whole && type == 0x01 && packet.size() > 258) std::abort();
  const auto status = bluetooth_hal::hci::RefusedCommandStatus(packet);
  if (status[0] != 0x0F || status[1] != 0x04) std::abort();
  return 0;
}
