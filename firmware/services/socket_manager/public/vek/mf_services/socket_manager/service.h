#pragma once

// The socket manager: the framework service on "service_queue" that runs
// every socket request on its own thread, in the order the requests were
// posted. The requests may come from any thread; each one is moved into a
// message to the service itself and handed to the offload's sockets
// (SocketBackend) when it is dispatched.

#include <cstdint>

#include "pw_multibuf/multibuf.h"
#include "pw_status/status.h"
#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::socket_manager {

// The sockets of the context hub's Bluetooth offload.
class SocketBackend {
 public:
  virtual ~SocketBackend() = default;
  virtual pw::Status StartSocketOffload(uint64_t socket_id, int64_t endpoint_id,
                                        uint16_t acl_connection_handle,
                                        const ChannelConfig& rx_config,
                                        const ChannelConfig& tx_config) = 0;
  // The outcome comes back as the socket's write-response event.
  virtual void SocketWriteRequest(uint64_t socket_id, pw::multibuf::MultiBuf&& payload) = 0;
  virtual void SocketClose(uint64_t socket_id) = 0;
};

class Service : public SocketManagerInterface, public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kSocketManagerService;
  static constexpr MessageType kStartSocketOffload = MessageTypeOf(kSocketManagerService, 0x01);
  static constexpr MessageType kSocketWriteRequest = MessageTypeOf(kSocketManagerService, 0x02);
  static constexpr MessageType kSocketClose = MessageTypeOf(kSocketManagerService, 0x03);

  explicit Service(SocketBackend& backend)
      : msgframework::Service(kServiceId, "SocketManager"), backend_(backend) {}

  pw::Status StartSocketOffload(StartSocketOffloadParams&& params) override;
  pw::Status SocketWriteRequest(SocketWriteRequestParameters&& params) override;
  pw::Status SocketClose(const SocketCloseParameters& params) override;

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override {}
  void Teardown() override {}

 private:
  SocketBackend& backend_;
};

}  // namespace vek::mf_services::socket_manager
