// Control messages from the application processor into the service, as the
// host link hands them over, then a handshake from the phone. The first
// input byte picks the host endpoint (0 or 1) so that binding to the
// initialising endpoint is exercised; the rest is one OffloadControlMessage
// per input, split at each 0xFF 0xFE marker.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testing/doubles.h"
#include "testing/pools.h"
#include "testing/wire.h"
#include "vek/mf_services/wear_comms_offload/service.h"

namespace {

using namespace vek::mf_services::wear_comms_offload;

class Endpoint final : public LocalEndpoint {
 public:
  Endpoint() : LocalEndpoint(7, "/mcu/echo_service", "com.pkg", "ab") {}
  pw::Status OnDataReceived(UniquePtr<RxMessage>) override { return pw::OkStatus(); }
};

class Listener final : public RemoteEndpointListenerInterface {
 public:
  void OnWearCommsOffloadReady() override {}
  void OnWearCommsOffloadUnavailable() override {}
  void OnWearCommsOffloadTxBlocked() override {}
  void OnWearCommsOffloadTxUnblocked() override {}
};

struct World {
  World() {
    testing::RecordingHost::Get();
    service.SetRouter(&router);
    service.Setup();
    (void)service.RegisterLocalEndpointClient(endpoint);
    (void)service.RegisterRemoteEndpointListener(listener, 8, "/android/echo_service", "p", "d");
  }
  testing::Pools pools;
  testing::Pools phone;
  TxMessageBuilder tx_builder{pools.tx_messages, pools.frames};
  MessageDecoder decoder{pools.rx_messages, pools.frames};
  ControlMessageBuilder control_builder{pools.control_messages};
  RemoteEndpointRegistry remotes{pools.remote_endpoints};
  TxMessageQueueRegistry queues{pools.tx_queues};
  testing::RecordingSocketManager sockets;
  chre::HostLinkInterceptor interceptor;
  testing::LoopbackRouter router;
  Service service{{tx_builder, decoder, control_builder, remotes, queues, sockets, &interceptor}};
  Endpoint endpoint;
  Listener listener;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const uint16_t host_endpoint = static_cast<uint16_t>(data[0] & 1);
  size_t start = 1;
  for (size_t i = 1; i <= size; ++i) {
    const bool marker = i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE;
    if (i == size || marker) {
      world.interceptor.InterceptMessage(kWearCommsNanoappId, kControlMessageHostType,
                                         host_endpoint, data + start,
                                         static_cast<uint32_t>(i - start), false, 0);
      world.router.Run({&world.service});
      start = i + 2;
      ++i;
    }
  }
  // A socket and a reply, so the configured session is exercised.
  world.service.SocketOffloaded({1, 512, 512, 0});
  world.router.Run({&world.service});
  const testing::Bytes reply = testing::HandshakeFrame({'x', 'y', 'z'});
  std::optional<pw::multibuf::MultiBuf> buffer =
      world.phone.frames.AllocateContiguous(reply.size());
  if (buffer.has_value()) {
    std::memcpy(buffer->ContiguousSpan()->data(), reply.data(), reply.size());
    world.service.SocketReadReceived({1, std::move(*buffer)});
  }
  world.service.SocketClosed({1, 0});
  world.router.Run({&world.service});
  world.sockets.writes.clear();
  world.sockets.last_write.reset();
  testing::RecordingHost::Get().Take();
  if (world.pools.control_messages.in_use() != 0 || world.pools.rx_messages.in_use() != 0) {
    std::abort();
  }
  return 0;
}
