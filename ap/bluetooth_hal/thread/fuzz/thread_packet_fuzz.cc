// Type-0x70 packets from the controller into the Thread daemon's
// extraction: a frame comes out only when the packet's length field holds,
// and it is the packet's payload; built again, it gives the packet back
// (the reserved bytes aside).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/thread/thread_daemon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bluetooth_hal::thread::ThreadDaemon;
  const bluetooth_hal::hci::HalPacket packet(std::vector<uint8_t>(data, data + size));
  const std::vector<uint8_t> frame = ThreadDaemon::ExtractFromHalPacket(packet);
  if (frame.empty()) return 0;
  if (size < 5 || data[0] != 0x70 || static_cast<size_t>(data[3] | (data[4] << 8)) + 5 != size) {
    __builtin_trap();
  }
  bluetooth_hal::hci::HalPacket again = ThreadDaemon::ConstructToHalPacket(frame);
  if (again.size() != size || again[1] != 0 || again[2] != 0) __builtin_trap();
  again[1] = data[1];
  again[2] = data[2];
  if (again != packet) __builtin_trap();
  return 0;
}
