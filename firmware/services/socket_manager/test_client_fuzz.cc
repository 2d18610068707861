// Socket events from the phone side into the socket test client: each input
// is a series of events, one byte naming the event and what it needs:
//   0 e       socket offloaded towards test endpoint e % 6 (5: no case)
//   1 n d...  n bytes received (n a byte, the data follows)
//   2 s       write response, OK when s is even (else refused, the written
//             payload handed back)
//   3         write available
//   4         socket closed
//   5         timer expired
// Each event is dispatched before the next.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "testing/socket_test_doubles.h"
#include "vek/mf_services/socket_manager/test_client.h"

namespace {

namespace sm = vek::mf_services::socket_manager;

constexpr std::array<int64_t, 6> kEndpoints = {
    sm::kEchoTestEndpointId,
    sm::kTxBlastTestEndpointId,
    sm::kDisconnectTestEndpointId,
    sm::kRxBlastTestEndpointId,
    sm::kPowerTestEndpointId,
    sm::MakeEndpointId(0x6C00201A)};  // NOLINT(number-tables): an endpoint
constexpr uint64_t kSocket = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The socket's own receive buffers, as the offload lends them.
  sm::testing::Allocator socket_allocator;
  sm::testing::Allocator client_allocator;
  sm::testing::LoopbackRouter router;
  sm::testing::FakeSocketManager sockets;
  sm::testing::FakeTimer timer;
  sm::TestClient client(client_allocator.multibuf, sockets, &timer);
  client.SetRouter(&router);
  size_t at = 0;
  while (at < size) {
    const uint8_t event = data[at++] % 6;
    switch (event) {
      case 0:
        if (at >= size) break;
        client.SocketOffloaded({kSocket, 512, 512, kEndpoints[data[at++] % kEndpoints.size()]});
        break;
      case 1: {
        if (at >= size) break;
        size_t length = data[at++];
        length = std::min(length, size - at);
        std::optional<pw::multibuf::MultiBuf> payload =
            socket_allocator.multibuf.AllocateContiguous(length);
        if (payload.has_value()) {
          std::memcpy(payload->ContiguousSpan()->data(), data + at, length);
          client.SocketReadReceived({kSocket, std::move(*payload)});
        }
        at += length;
        break;
      }
      case 2: {
        if (at >= size) break;
        const bool ok = data[at++] % 2 == 0;
        std::optional<pw::multibuf::MultiBuf> written = std::move(sockets.last_write);
        sockets.last_write.reset();
        client.SocketWriteResponse({kSocket, ok ? pw::OkStatus() : pw::Status::Unavailable(),
                                    ok ? std::nullopt : std::move(written)});
        break;
      }
      case 3:
        client.SocketWriteAvailable({kSocket});
        break;
      case 4:
        client.SocketClosed({kSocket, 0});
        break;
      default:
        client.OnTimerExpired();
        break;
    }
    router.Run({&client});
  }
  return 0;
}
