#pragma once

// What firmware code and nanoapps use of the wear-comms offload service:
// local endpoints that receive frames, listeners of remote endpoints on the
// phone, and sending messages, requests and responses. Every operation may
// be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pw_bytes/span.h"
#include "pw_status/status.h"
#include "vek/mf_services/wear_comms_offload/endpoint.h"

namespace vek::mf_services::wear_comms_offload {

class WearCommsOffloadApiInterface {
 public:
  virtual ~WearCommsOffloadApiInterface() = default;
  virtual pw::Status RegisterLocalEndpointClient(LocalEndpoint& endpoint) = 0;
  virtual pw::Status UnregisterLocalEndpointClient(std::string_view id) = 0;
  // Registers a transmit queue, the listener and the remote endpoint.
  virtual pw::Status RegisterRemoteEndpointListener(RemoteEndpointListenerInterface& listener,
                                                    uint32_t id_number, std::string_view id,
                                                    std::string_view package_name,
                                                    std::string_view package_digest) = 0;
  virtual pw::Status UnregisterRemoteEndpointListener(
      RemoteEndpointListenerInterface& listener) = 0;
  // UNAVAILABLE while the socket cannot be written, the remote endpoint is
  // unknown or its id number not yet known.
  virtual pw::Status SendMessage(std::string_view remote_id, pw::ConstByteSpan data) = 0;
  virtual pw::Status SendRequest(std::string_view remote_id, std::string_view reply_local_id,
                                 pw::ConstByteSpan data) = 0;
  virtual pw::Status SendResponse(std::string_view local_id, uint32_t request_id,
                                  pw::ConstByteSpan data) = 0;
};

// Where the service's control messages go when the board has no host-link
// interceptor: the wear-comms nanoapp, which sends them as its own.
class ApMessageSender {
 public:
  virtual ~ApMessageSender() = default;
  // Called on the service's thread; the data is copied before the return.
  virtual void SendMessagetoAp(const uint8_t* data, size_t size, uint32_t message_type) = 0;
};

class WearCommsOffloadInterface {
 public:
  virtual ~WearCommsOffloadInterface() = default;
  // A control message from the application processor (at most 255 bytes),
  // handed over by the wear-comms nanoapp.
  virtual void DelegateApMessage(pw::ConstByteSpan data) = 0;
  virtual void SetApMessageSender(ApMessageSender* sender) = 0;
};

}  // namespace vek::mf_services::wear_comms_offload
