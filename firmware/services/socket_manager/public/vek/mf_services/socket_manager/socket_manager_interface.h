#pragma once

// Socket offload: the application processor hands an open LE credit-based
// L2CAP channel over to this processor, and a firmware client (the owner of
// the socket's endpoint id) reads and writes it while the application
// processor sleeps.
//
// SocketManagerInterface takes the requests on a socket; SocketClientInterface
// receives a socket's events. Both carry their data in the records below.

#include <cstdint>
#include <optional>

#include "pw_bluetooth_proxy/proxy_host.h"
#include "pw_function/function.h"
#include "pw_multibuf/multibuf.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::mf_services::socket_manager {

using ChannelConfig = pw::bluetooth::proxy::ConnectionOrientedChannelConfig;

class SocketManagerInterface {
 public:
  // Called once with the outcome of a start request: (status, request tag,
  // socket id).
  using StartCompletion = pw::Function<void(pw::Status, uint16_t, uint64_t)>;

  struct StartSocketOffloadParams {
    uint16_t request_tag = 0;  // 0 on the host-message path
    uint64_t socket_id = 0;
    int64_t endpoint_id = 0;
    uint16_t acl_connection_handle = 0;
    ChannelConfig rx_config;
    ChannelConfig tx_config;
    StartCompletion completion;
  };

  struct SocketWriteRequestParameters {
    uint64_t socket_id = 0;
    pw::multibuf::MultiBuf payload;
  };

  struct SocketCloseParameters {
    uint64_t socket_id = 0;
  };

  virtual ~SocketManagerInterface() = default;
  virtual pw::Status StartSocketOffload(StartSocketOffloadParams&& params) = 0;
  virtual pw::Status SocketWriteRequest(SocketWriteRequestParameters&& params) = 0;
  virtual pw::Status SocketClose(const SocketCloseParameters& params) = 0;
};

class SocketClientInterface {
 public:
  struct SocketOffloadedParameters {
    uint64_t socket_id = 0;
    uint16_t rx_mtu = 0;
    uint16_t tx_mtu = 0;
    int64_t endpoint_id = 0;
  };

  struct SocketReadReceivedParameters {
    uint64_t socket_id = 0;
    pw::multibuf::MultiBuf payload;
  };

  struct SocketWriteResponseParameters {
    uint64_t socket_id = 0;
    pw::Status status;
    // The payload handed back when the write failed.
    std::optional<pw::multibuf::MultiBuf> payload;
  };

  struct SocketWriteAvailableParameters {
    uint64_t socket_id = 0;
  };

  struct SocketClosedParameters {
    uint64_t socket_id = 0;
    uint32_t reason = 0;
  };

  virtual ~SocketClientInterface() = default;
  virtual void SocketOffloaded(const SocketOffloadedParameters& params) = 0;
  virtual void SocketReadReceived(SocketReadReceivedParameters&& params) = 0;
  virtual void SocketWriteResponse(SocketWriteResponseParameters&& params) = 0;
  virtual void SocketWriteAvailable(const SocketWriteAvailableParameters& params) = 0;
  virtual void SocketClosed(const SocketClosedParameters& params) = 0;
};

// Endpoint ids with a firmware client: the upper 32 bits are the ASCII bytes
// "Norv", the lower 32 bits name the client.
inline constexpr uint64_t kEndpointIdVendor = 0x4E6F7276;  // "Norv"
constexpr int64_t MakeEndpointId(uint32_t lower) {
  return static_cast<int64_t>((kEndpointIdVendor << 32) | lower);
}
inline constexpr int64_t kWearCommsEndpointId =
    MakeEndpointId(vek::nanoapp_ids::LowerWord(vek::nanoapp_ids::kWearCommsOffload));
inline constexpr int64_t kEchoTestEndpointId = MakeEndpointId(0x6C002019);
inline constexpr int64_t kTxBlastTestEndpointId = MakeEndpointId(0x6C00201B);
inline constexpr int64_t kDisconnectTestEndpointId = MakeEndpointId(0x6C00201C);
inline constexpr int64_t kRxBlastTestEndpointId = MakeEndpointId(0x6C00201D);
inline constexpr int64_t kPowerTestEndpointId = MakeEndpointId(0x6C00201F);

// The client of the wear-comms nanoapp's sockets (the wear-comms offload
// service, which the board builds); null until it is set.
void SetWearCommsSocketClient(SocketClientInterface* client);

// The client that serves `endpoint_id` (through the service registry);
// NOT_FOUND for an id without one.
pw::Result<SocketClientInterface*> EndpointIdToSocketClientInterface(int64_t endpoint_id);

}  // namespace vek::mf_services::socket_manager
