// Power-event messages: the TOLVEK_EVENT values of any message, read without
// going past its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "copro_fw_update/tolvek_power_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the message is caught.
  std::vector<uint8_t> message(data, data + size);
  const std::vector<int32_t> events = parse_tolvek_power_event(message.data(), message.size());
  if (events.size() > size / 14 + 1) __builtin_trap();
  return 0;
}
