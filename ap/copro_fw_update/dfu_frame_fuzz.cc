// Received DFU frames: the checks and the record never read past the bytes.
#include <cstddef>
#include <cstdint>

#include "copro_fw_update/dfu_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pw::Result<dfu_frame_record> record = parse_dfu_frame(data, size);
  if (record.ok() && (record->length > size || record->magic != kDfuMagic)) __builtin_trap();
  return 0;
}
