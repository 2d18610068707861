// The incoming message path as a link drives it: envelope verification,
// fragment reassembly, batch unpacking and the transport's dispatch of
// requests to the real servers (the server manager and the registry), of
// events and of raw messages. The input is a sequence of link messages, each
// preceded by a length byte, fed through one server end so reassembly state
// carries across messages; most messages therefore start at an odd address,
// as they may on a link. Seeds: vud_msg_rx_fuzz_seeds (see there).
#include <cstddef>
#include <cstdint>

#include "vud_msg_rx_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* env = new vud::testing::VudMsgRxFuzzEnv();
  while (size > 0) {
    size_t n = data[0];
    ++data;
    --size;
    if (n > size) n = size;
    (void)env->link->ProcessMsg(data, n, true);
    data += n;
    size -= n;
  }
  env->Reset();
  return 0;
}
