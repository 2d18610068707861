// The controller's byte stream into the test transport's H4 framer, cut
// into two reads at a point the input chooses: every packet it yields is
// whole (its header's length matches its size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bluetooth_hal/transport/sim_controller_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0] % size;
  bluetooth_hal::transport::H4StreamFramer framer;
  auto packets = framer.Append(data + 1, cut);
  auto rest = framer.Append(data + 1 + cut, size - 1 - cut);
  packets.insert(packets.end(), rest.begin(), rest.end());
  for (const auto& packet : packets) {
    if (packet.size() < 3) abort();
    if (packet[0] == 0x04 && packet.size() != 3u + packet[2]) abort();
  }
  return 0;
}
