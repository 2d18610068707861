// The co-processor's misc-data answers: the record, the packet limit it
// gives, and the packets a resource is cut into under that limit (none
// larger than the limit, all of the resource carried).
#include <cstddef>
#include <cstdint>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_fw_updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zlink__shm_packet_response response = parse_shm_response(data, size);
  const uint32_t limit = shm_packet_limit(response);
  // The resource's size: the four bytes after the answer, or the answer's size.
  const uint32_t resource =
      size >= 28 ? dfu_read_le32(data + 24) % (1u << 22) : static_cast<uint32_t>(size);
  const std::vector<uint32_t> chunks = shm_chunks(resource, limit);
  if (limit == 0) {
    if (!chunks.empty()) __builtin_trap();
    return 0;
  }
  uint64_t total = 0;
  for (uint32_t chunk : chunks) {
    if (chunk + kShmHeaderSize > limit) __builtin_trap();
    total += chunk;
  }
  if (total != resource || chunks.empty()) __builtin_trap();
  return 0;
}
