// The low-SpO2 nanoapp's messages as the host client decodes them: the
// first byte is the message type, the rest its bytes.

#include <cstddef>
#include <cstdint>

#include "tirrak_host_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  (void)vek::tirrak_client::DescribeTirrakMessage(data[0], data + 1, size - 1);
  return 0;
}
