// Reads arbitrary bytes as a raw-data log stream.
#include <cstddef>
#include <cstdint>

#include "vek/sensors/rdl/stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parsed = vek::sensors::rdl::reader::Parse(data, size);
  if (parsed.ok() && !parsed.records.empty()) {
    (void)parsed.RecordsOf(parsed.records.front().type);
  }
  return 0;
}
