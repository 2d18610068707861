// Fuzz target: link messages from the MCU into the tool's channel client
// (verification, fragments, batches, compact sample batches).

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "vud_tool/channel_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::vud_tool::ChannelClient* client = []() -> vek::vud_tool::ChannelClient* {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    auto* c = vek::vud_tool::ChannelClient::Adopt(fds[1]).release();
    c->SetSampleHandler([](const vek::vud_tool::SampleBatch& batch) { (void)batch; });
    return c;
  }();
  if (client == nullptr) return 0;
  // One input may hold several link messages: each is a length byte and
  // that many bytes.
  size_t offset = 0;
  while (offset < size) {
    const size_t n = data[offset++];
    const size_t take = n < size - offset ? n : size - offset;
    client->Receive(data + offset, take);
    offset += take;
  }
  return 0;
}
