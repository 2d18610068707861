// Feeds arbitrary bytes to an RPC server with the echo service as received
// packets; channel 22 is open. Seeds: pw_rpc_fuzz_seeds (corpus/server).
#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_rpc/echo_service.h"
#include "pw_rpc/server.h"

namespace {

class SinkOutput : public pw::rpc::ChannelOutput {
 public:
  SinkOutput() : ChannelOutput("sink") {}
  size_t MaximumTransmissionUnit() override { return 750; }
  pw::Status Send(pw::span<const std::byte> buffer) override {
    if (buffer.size() > 750) __builtin_trap();
    return pw::OkStatus();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SinkOutput output;
  static std::array<pw::rpc::Channel, 2> channels{};
  static pw::rpc::Server server(channels);
  static pw::rpc::EchoService echo;
  static bool ready = [] {
    server.RegisterService(echo);
    return server.OpenChannel(22, output).ok();
  }();
  (void)ready;
  server.ProcessPacket(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size))
      .IgnoreError();
  return 0;
}
