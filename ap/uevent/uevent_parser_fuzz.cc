// The uevent parser on any bytes: it never reads outside the buffer, and
// every key it keeps has a non-empty value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "uevent/uevent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buffer(data, data + size);
  auto parsed = uevent::Uevent::from_buf(buffer);
  if (auto* event = std::get_if<uevent::Uevent>(&parsed)) {
    for (const auto& [key, value] : event->fields()) {
      if (value.empty()) {
        std::abort();
      }
    }
    (void)event->action();
    (void)event->seqnum();
    (void)event->devpath();
  } else if (size >= 2) {
    std::abort();
  }
  return 0;
}
