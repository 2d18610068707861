// Keeps one manager in a singleton: DoStart builds it and DoHandleEvent passes it each event. The
// manager registers itself with the service in its constructor and withdraws in its destructor, so
// the service holds the pointer for the manager's lifetime. A send from the service's thread does
// no more than allocate, copy and post. The current endpoint is looked up later, when the event is
// handled, so a message goes to whichever host endpoint is current at that moment.
#define PW_LOG_MODULE_NAME "WearCommsOffload"

#include "wear_comms_offload/wear_comms_offload_app.h"

#include <cstring>

#include "chre.h"
#include "chre/core/event_loop_common.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/memory.h"
#include "chre/util/singleton.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::wear_comms_offload {
namespace {

using Manager = ::chre::Singleton<WearCommsOffloadAppManager>;

// Counterpart of the memoryAlloc for the copy in SendMessagetoAp. The send call requires the size
// parameter, but the heap needs just the pointer.
void FreeHostMessage(void* message, size_t /*size*/) { memoryFree(message); }

}  // namespace

void FreeApMessageChreEvent(uint16_t event_type, void* event_data) {
  // Checked before the null test, so a wrong event type is fatal even when it carries no data.
  PW_CHECK_UINT_EQ(event_type, kMessageToApEvent);
  if (event_data == nullptr) return;
  auto* record = static_cast<MessageToApChreEvent*>(event_data);
  // A copy that never reached the host link goes with its record.
  memoryFree(record->data);
  // Has to come last, because the line above still reads record->data.
  memoryFree(record);
}

WearCommsOffloadAppManager::WearCommsOffloadAppManager(
    vek::mf_services::wear_comms_offload::WearCommsOffloadInterface& service, uint16_t instance_id)
    : service_(service), instance_id_(instance_id) {
  // instance_id_ is already initialized here, so a send that arrives right after the registration
  // finds its target.
  service_.SetApMessageSender(this);
}

WearCommsOffloadAppManager::~WearCommsOffloadAppManager() { service_.SetApMessageSender(nullptr); }

void WearCommsOffloadAppManager::HandleEvent(uint32_t sender_instance_id, uint16_t event_type,
                                             const void* event_data) {
  if (event_type == CHRE_EVENT_MESSAGE_FROM_HOST && event_data != nullptr) {
    HandleMessageFromHost(sender_instance_id,
                          *static_cast<const chreMessageFromHostData*>(event_data));
  } else if (event_type == kMessageToApEvent && event_data != nullptr) {
    // The runtime frees the record after this handler (FreeApMessageChreEvent).
    HandleMessageToHost(*static_cast<MessageToApChreEvent*>(const_cast<void*>(event_data)));
  } else {
    // The two known event types also end here when their data is null.
    PW_LOG_WARN("Unhandled event type %hu", event_type);
  }
}

void WearCommsOffloadAppManager::HandleMessageFromHost(uint32_t sender_instance_id,
                                                       const chreMessageFromHostData& message) {
  if (sender_instance_id != kSystemInstanceId) {
    PW_LOG_ERROR("Incorrect sender instance id: %u", static_cast<unsigned>(sender_instance_id));
    return;
  }
  if (message.hostEndpoint == kCliHostEndpoint) {
    PW_LOG_INFO("CLI commands not implemented");
    return;
  }
  // Reached after both checks, so neither another nanoapp's event nor the utility can redirect the
  // service's answers. The latest accepted sender replaces the one before.
  host_endpoint_ = message.hostEndpoint;
  // The span points into the event's own bytes; nothing is copied on this side.
  service_.DelegateApMessage(
      pw::ConstByteSpan(static_cast<const std::byte*>(message.message), message.messageSize));
}

void WearCommsOffloadAppManager::SendMessagetoAp(const uint8_t* data, size_t size,
                                                 uint32_t message_type) {
  if (!instance_id_.has_value()) {
    PW_LOG_ERROR("Unknown Instance id, dropping message to AP");
    return;
  }
  auto* record = static_cast<MessageToApChreEvent*>(memoryAlloc(sizeof(MessageToApChreEvent)));
  if (record == nullptr) {
    PW_LOG_ERROR("Failed to allocate memory for CHRE event to AP");
    return;
  }
  void* copy = memoryAlloc(size);
  // For an empty message a null result is no failure: the record is posted with size 0.
  if (copy == nullptr && size > 0) {
    PW_LOG_ERROR("Failed to allocate memory for CHRE message to AP");
    memoryFree(record);
    return;
  }
  if (size > 0) std::memcpy(copy, data, size);
  *record = MessageToApChreEvent{message_type, static_cast<uint32_t>(size), copy};
  // Frees the record (and its copy) when it cannot be queued.
  EventLoopManagerSingleton::get()->postLowPriorityEventOrFree(
      kMessageToApEvent, record, FreeApMessageChreEvent, kSystemInstanceId, *instance_id_,
      kDefaultTargetGroupMask);
}

void WearCommsOffloadAppManager::HandleMessageToHost(MessageToApChreEvent& record) {
  void* copy = record.data;
  // Without this, FreeApMessageChreEvent would free the same copy a second time after the handler
  // returns.
  record.data = nullptr;  // from here on the host link or this drop owns it
  if (!host_endpoint_.has_value()) {
    PW_LOG_WARN("Unknown host endpoint, dropping the message to AP");
    memoryFree(copy);
    return;
  }
  // The free callback runs whether or not the send succeeds.
  chreSendMessageToHostEndpoint(copy, record.size, record.message_type, *host_endpoint_,
                                FreeHostMessage);
}

WearCommsOffloadApp::WearCommsOffloadApp(
    vek::mf_services::wear_comms_offload::WearCommsOffloadInterface& service)
    : StaticNanoapp("WearCommsOffloadApp", kAppId), service_(service) {}

bool WearCommsOffloadApp::DoStart() {
  // The old manager must go first. Its destructor sets the service's sender to null, which would
  // wipe out the new manager's registration if it ran afterwards.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(service_, static_cast<uint16_t>(chreGetInstanceId()));
  return true;
}

void WearCommsOffloadApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  // Relies on DoStart having built the manager; unlike manager(), there is no check here.
  Manager::get()->HandleEvent(sender, type, data);
}

WearCommsOffloadAppManager* WearCommsOffloadApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre::wear_comms_offload
