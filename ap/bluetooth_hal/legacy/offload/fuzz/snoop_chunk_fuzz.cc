// Fuzz target: the MCU's answers to GetSnoopLogDataNextChunk as the snoop-log
// fetch decodes them: a chunk of at most one snoop-log piece (links.h) and its last flag, or
// DATA_LOSS; nothing read or written outside the answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bluetooth_hal/legacy/offload/rpc_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace hci = android::hardware::bluetooth::hci;
  const pw::Result<hci::SnoopLogChunk> chunk =
      hci::DecodeSnoopLogChunk(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  if (chunk.ok() && chunk->data.size() > hci::RpcHelper::kMaxChunk) std::abort();
  if (!chunk.ok() && chunk.status() != pw::Status::DataLoss()) std::abort();
  return 0;
}
