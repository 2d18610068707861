#pragma once

// The wear-comms offload nanoapp ("WearCommsOffloadApp"): the bridge between
// the firmware's wear-comms offload service and the host's side of the
// wear-comms stack, whose messages travel as CHRE host messages.
//  - A host message (from the host, instance 0) makes its endpoint the
//    current one and goes to the service's DelegateApMessage; messages from
//    the command-line utility's endpoint (0x9027) are only logged.
//  - SendMessagetoAp (the service's thread) copies the message and posts it
//    to this nanoapp as event kMessageToApEvent; on the CHRE thread it goes
//    to the current host endpoint, or is dropped while none is known.
// Every copy is released exactly once: by the host send, by the drop, or
// with its event when the event is freed before it was handled.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chre/target_platform/static_nanoapp.h"
#include "offload_data_provider/wear_comms.h"
#include "vek/shared/nanoapp_ids.h"

struct chreMessageFromHostData;

namespace chre::wear_comms_offload {

inline constexpr uint64_t kAppId = vek::nanoapp_ids::kWearCommsOffload;
inline constexpr uint16_t kMessageToApEvent = 0x7000 + 0x11;
inline constexpr uint16_t kCliHostEndpoint = 0x9027;

// The payload of kMessageToApEvent.
struct MessageToApChreEvent {
  uint32_t message_type;
  uint32_t size;
  void* data;  // runtime heap; null once handed to the host link
};

// The free callback of kMessageToApEvent; any other event type is fatal.
void FreeApMessageChreEvent(uint16_t event_type, void* event_data);

class WearCommsOffloadAppManager final
    : public vek::mf_services::wear_comms_offload::ApMessageSender {
 public:
  WearCommsOffloadAppManager(
      vek::mf_services::wear_comms_offload::WearCommsOffloadInterface& service,
      uint16_t instance_id);
  ~WearCommsOffloadAppManager() override;

  void HandleEvent(uint32_t sender_instance_id, uint16_t event_type, const void* event_data);
  void SendMessagetoAp(const uint8_t* data, size_t size, uint32_t message_type) override;

  std::optional<uint16_t> host_endpoint() const { return host_endpoint_; }

 private:
  void HandleMessageFromHost(uint32_t sender_instance_id, const chreMessageFromHostData& message);
  void HandleMessageToHost(MessageToApChreEvent& record);

  vek::mf_services::wear_comms_offload::WearCommsOffloadInterface& service_;
  std::optional<uint16_t> host_endpoint_;
  const std::optional<uint16_t> instance_id_;
};

class WearCommsOffloadApp final : public vek::chre::StaticNanoapp {
 public:
  explicit WearCommsOffloadApp(
      vek::mf_services::wear_comms_offload::WearCommsOffloadInterface& service);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static WearCommsOffloadAppManager* manager();

 private:
  vek::mf_services::wear_comms_offload::WearCommsOffloadInterface& service_;
};

}  // namespace chre::wear_comms_offload
