// Request payloads of the Bluetooth offload's RPC service: the first byte
// picks the method (in declaration order), the rest is its request payload,
// sent as one request packet; the snoop log holds a few packets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pw_rpc/internal/packet.h"
#include "pw_rpc/server.h"
#include "testing/fake_offload_port.h"
#include "vek/mf_services/bt_offload/bt_offload_rpc_service.h"

namespace {

using vek::mf_services::bt_offload::BtOffloadRpcService;

class NullOutput : public pw::rpc::ChannelOutput {
 public:
  NullOutput() : ChannelOutput("fuzz") {}
  pw::Status Send(pw::span<const std::byte>) override { return pw::OkStatus(); }
};

constexpr const char* kMethods[] = {"ChangeBaudRate",   "Enable",
                                    "Disable",          "HciReset",
                                    "ReadLocalVersion", "SetPowerState",
                                    "LatencyProbe",     "LoopbackThroughput",
                                    "MfgValidation",    "GetSnoopLogDataNextChunk",
                                    "StartGattOffload", "StopGattOffload"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  vek::mf_services::bt_offload::testing::FakeOffloadPort port;
  port.snoop.Enable();
  const std::array<std::byte, 40> packet{};
  for (int i = 0; i < 3; ++i) port.snoop.AddRx(packet);
  std::array<std::byte, BtOffloadRpcService::kSnoopSnapshotBytes> snapshot{};
  BtOffloadRpcService service(port, snapshot, (data[0] & 0x80) != 0, {});
  std::array<pw::rpc::Channel, 1> channels{};
  pw::rpc::Server server(channels);
  NullOutput output;
  if (!server.OpenChannel(1, output).ok()) return 0;
  server.RegisterService(service);
  const char* method = kMethods[(data[0] & 0x7F) % std::size(kMethods)];
  const pw::ConstByteSpan payload(reinterpret_cast<const std::byte*>(data + 1),
                                  std::min<size_t>(size - 1, 900));
  std::array<std::byte, 1024> buffer;
  // The snoop method is called until done, as a reader would.
  for (int call = 0; call < 8; ++call) {
    const pw::rpc::internal::Packet request(pw::rpc::internal::PacketType::kRequest, 1,
                                            BtOffloadRpcService::kServiceId,
                                            pw::rpc::internal::Hash(method, std::strlen(method)),
                                            static_cast<uint32_t>(call + 1), payload);
    const auto encoded = request.Encode(buffer);
    if (!encoded.ok()) return 0;
    (void)server.ProcessPacket(*encoded);
  }
  return 0;
}
