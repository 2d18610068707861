#pragma once

// What a nanoapp sees of the firmware's wear-comms offload service: local
// endpoints whose readiness and received data come back to the nanoapp as
// CHRE events, listeners for remote endpoints on the host, and sending from
// a local endpoint to a remote one. The service itself lives in the
// firmware's services; nanoapps are given it by reference.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace vek::mf_services::wear_comms_offload {
// The data nanoapps' own view of the service, kept apart (by name in the
// program, not in their sources) from the service's API of the same names
// in firmware/services/wear_comms_offload.
inline namespace nanoapp_view {

// CHRE events that the service posts to the nanoapp owning a local
// endpoint.
inline constexpr uint16_t kEventReady = 0x7010;
inline constexpr uint16_t kEventUnavailable = 0x7011;
inline constexpr uint16_t kEventData = 0x7012;

// The payload of kEventData.
struct RxMessage {
  uint32_t endpoint_id;
  const uint8_t* data;
  uint32_t size;
};

// An endpoint on the watch whose traffic goes to a nanoapp.
struct ChreLocalEndpoint {
  uint32_t endpoint_id;
  const char* name;
  const char* package_name;
  const char* certificate_digest;  // 40 lowercase hexadecimal characters
  uint16_t nanoapp_instance_id;
};

// An endpoint on the host that a nanoapp wants to reach.
struct RemoteEndpoint {
  uint32_t endpoint_id;
  const char* name;
  const char* package_name;
  const char* certificate_digest;
  uint16_t nanoapp_instance_id;  // told of the endpoint's availability
};

class WearCommsOffloadApiInterface {
 public:
  virtual ~WearCommsOffloadApiInterface() = default;
  virtual pw::Status RegisterLocalEndpointClient(const ChreLocalEndpoint& endpoint) = 0;
  virtual pw::Status UnregisterLocalEndpointClient(const char* name) = 0;
  virtual pw::Status RegisterRemoteEndpointListener(const RemoteEndpoint& endpoint) = 0;
  virtual pw::Status UnregisterRemoteEndpointListener(uint32_t endpoint_id) = 0;
  // Unavailable while the remote endpoint is not connected.
  virtual pw::Status SendMessage(uint32_t from_endpoint, const char* to_endpoint,
                                 pw::ConstByteSpan bytes) = 0;
};

// The bridge between the service and the host's side of the wear-comms
// stack: messages from the host are delegated to the service; messages the
// service addresses to the host go to the sender it was given.
class ApMessageSender {
 public:
  virtual ~ApMessageSender() = default;
  // Called on the service's thread; the data is copied before the return.
  virtual void SendMessagetoAp(const uint8_t* data, size_t size, uint32_t message_type) = 0;
};

class WearCommsOffloadInterface {
 public:
  virtual ~WearCommsOffloadInterface() = default;
  virtual void DelegateApMessage(pw::ConstByteSpan message) = 0;
  // Where the service's messages to the host go (null: nowhere).
  virtual void SetApMessageSender(ApMessageSender* sender) = 0;
};

}  // namespace nanoapp_view
}  // namespace vek::mf_services::wear_comms_offload
