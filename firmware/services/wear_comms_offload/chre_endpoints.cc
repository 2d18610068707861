// Carries events from the service into CHRE, addressed to the nanoapp whose instance ID the
// endpoint holds. Everything goes through ServiceChreSendEvent, which either queues an event or
// runs its free callback. Received messages travel as raw pointers, and FreeReceivedData later
// returns them to the pool recorded in rx_deallocator. The listener's state changes carry no data,
// so they need no callback and a failed post is just logged. The module name has to be defined
// before pw_log is included.
#define PW_LOG_MODULE_NAME "WearComms"

#include "vek/mf_services/wear_comms_offload/chre_endpoints.h"

#include "chre/core/event_loop_common.h"
#include "chre/core/event_loop_manager.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::wear_comms_offload {
namespace {

// The pool received messages go back to (one for the system), recorded
// with each message handed over.
std::atomic<Deallocator<RxMessage>*> rx_deallocator{nullptr};

}  // namespace

// Takes charge of data in every case: each early return runs the callback itself, and the post
// call frees what it cannot queue. A caller must not touch or free data after a false result.
bool ChreNanoappClientBase::ServiceChreSendEvent(uint16_t event_type, void* data,
                                                 chreEventCompleteFunction* free_callback,
                                                 uint16_t instance_id) {
  if (instance_id == 0) {
    PW_LOG_ERROR("Instance ID was not set");
    if (free_callback != nullptr) free_callback(event_type, data);
    return false;
  }
  if (!::chre::EventLoopManagerSingleton::isInitialized()) {
    if (free_callback != nullptr) free_callback(event_type, data);
    return false;
  }
  return ::chre::EventLoopManagerSingleton::get()->postLowPriorityEventOrFree(
      event_type, data, free_callback, ::chre::kSystemInstanceId, instance_id,
      ::chre::kDefaultTargetGroupMask);
}

pw::Status ChreLocalEndpoint::OnDataReceived(UniquePtr<RxMessage> message) {
  // Must come before release(), which gives up the deleter that knows the pool; the callback may
  // already run inside the send call.
  rx_deallocator.store(message.get_deleter().pool());
  if (!ServiceChreSendEvent(kEventData, message.release(), FreeReceivedData, instance_id())) {
    PW_LOG_ERROR("Could not post data to CHRE");
    // The message has been given back by now, so there is nothing to clean up here.
    return pw::Status::DataLoss();
  }
  return pw::OkStatus();
}

void ChreLocalEndpoint::FreeReceivedData(uint16_t, void* data) {
  if (data == nullptr) {
    PW_LOG_WARN("CHRE Rx message was already freed");
    return;
  }
  Deallocator<RxMessage>* deallocator = rx_deallocator.load();
  PW_CHECK_PTR_NE(deallocator, nullptr);
  deallocator->Deallocate(static_cast<RxMessage*>(data));
}

void ChreRemoteEndpointListener::OnWearCommsOffloadReady() {
  if (!ServiceChreSendEvent(kEventReady, nullptr, nullptr, instance_id())) {
    PW_LOG_ERROR("Could not post ready state to CHRE");
  }
}
void ChreRemoteEndpointListener::OnWearCommsOffloadUnavailable() {
  if (!ServiceChreSendEvent(kEventUnavailable, nullptr, nullptr, instance_id())) {
    PW_LOG_ERROR("Could not post unavailable state to CHRE");
  }
}
void ChreRemoteEndpointListener::OnWearCommsOffloadTxBlocked() {
  if (!ServiceChreSendEvent(kEventTxBlocked, nullptr, nullptr, instance_id())) {
    PW_LOG_ERROR("Could not post tx blocked to CHRE");
  }
}
void ChreRemoteEndpointListener::OnWearCommsOffloadTxUnblocked() {
  if (!ServiceChreSendEvent(kEventTxUnblocked, nullptr, nullptr, instance_id())) {
    PW_LOG_ERROR("Could not post tx unblocked to CHRE");
  }
}

}  // namespace vek::mf_services::wear_comms_offload
