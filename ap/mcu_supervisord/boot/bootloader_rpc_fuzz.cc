// Responses of the VBL's services as the supervisor decodes them: byte 0
// picks the message (the memory hash, a chunk write, the core-dump size, a
// core-dump chunk, a snapshot answer), the rest is its payload.
#include <cstddef>
#include <cstdint>

#include "mcu_supervisord/boot/bootloader_rpc.h"
#include "mcu_supervisord/crash/request_snapshot_rpc.h"

using namespace mcu_supervisord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const pw::span<const std::byte> payload(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)bootloader_rpc::DecodeMemRegionSha256Response(payload);
      break;
    case 1:
      (void)bootloader_rpc::DecodeLoadChunkResponse(payload);
      break;
    case 2:
      (void)bootloader_rpc::DecodeCoredumpStatusResponse(payload);
      break;
    case 3:
      (void)bootloader_rpc::DecodeCoredumpChunkResponse(payload, bootloader_rpc::kChunkBytes);
      break;
    default:
      (void)internal::DecodeSnapshotResponse(payload);
      break;
  }
  return 0;
}
