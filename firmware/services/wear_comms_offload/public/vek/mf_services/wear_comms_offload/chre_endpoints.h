#pragma once

// The adapters through which nanoapps use wear-comms messaging: a local
// endpoint whose received frames become CHRE events, and a remote-endpoint
// listener whose notifications become CHRE events, both delivered to the
// nanoapp that owns the adapter (its instance id, set in its start routine).
// The callbacks run on the wear-comms service's thread and only post.
//
// A received frame crosses as the RxMessage pointer of event kEventData and
// goes back to its pool in the event's free callback, after the nanoapp has
// handled it (or at once when the event cannot be posted).

#include <atomic>
#include <cstdint>

#include "chre/event.h"
#include "vek/mf_services/wear_comms_offload/endpoint.h"
#include "vek/mf_services/wear_comms_offload/messages.h"

namespace vek::mf_services::wear_comms_offload {

inline constexpr uint16_t kEventReady = 0x7010;
inline constexpr uint16_t kEventUnavailable = 0x7011;
inline constexpr uint16_t kEventData = 0x7012;  // data: RxMessage*
inline constexpr uint16_t kEventTxBlocked = 0x7013;
inline constexpr uint16_t kEventTxUnblocked = 0x7014;

class ChreNanoappClientBase {
 public:
  uint16_t instance_id() const { return instance_id_.load(); }
  void set_instance_id(uint16_t instance_id) { instance_id_.store(instance_id); }

  // Posts the event to `instance_id`. Instance 0 logs "Instance ID was not
  // set", frees the data through `free_callback` and returns false; an
  // event the loop cannot take is freed the same way.
  static bool ServiceChreSendEvent(uint16_t event_type, void* data,
                                   chreEventCompleteFunction* free_callback, uint16_t instance_id);

 protected:
  std::atomic<uint16_t> instance_id_{0};
};

class ChreLocalEndpoint : public LocalEndpoint, public ChreNanoappClientBase {
 public:
  ChreLocalEndpoint(uint32_t id_number, std::string_view id, std::string_view package_name,
                    std::string_view package_digest)
      : LocalEndpoint(id_number, id, package_name, package_digest) {}

  // DATA_LOSS ("Could not post data to CHRE") when the event was not
  // posted; the message has then been freed.
  pw::Status OnDataReceived(UniquePtr<RxMessage> message) override;
  // The free callback of kEventData.
  static void FreeReceivedData(uint16_t event_type, void* data);
};

class ChreRemoteEndpointListener : public RemoteEndpointListenerInterface,
                                   public ChreNanoappClientBase {
 public:
  void OnWearCommsOffloadReady() override;
  void OnWearCommsOffloadUnavailable() override;
  void OnWearCommsOffloadTxBlocked() override;
  void OnWearCommsOffloadTxUnblocked() override;
};

}  // namespace vek::mf_services::wear_comms_offload
