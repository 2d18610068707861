// Frames from the phone's socket into the decoder. Whatever the bytes,
// decoding ends with every pool object and frame buffer given back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "testing/pools.h"
#include "vek/mf_services/wear_comms_offload/protocol.h"

namespace {

using namespace vek::mf_services::wear_comms_offload;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::Pools pools;
  static MessageDecoder decoder(pools.rx_messages, pools.frames);
  {
    pw::Result<UniquePtr<RxMessage>> message =
        decoder.DecodeMessage(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
    if (message.ok() && (*message)->payload().size() > size) std::abort();
  }
  if (pools.rx_messages.in_use() != 0 || pools.frames.buffers_in_use() != 0) std::abort();
  return 0;
}
