#define PW_LOG_MODULE_NAME "WearComms"

#include "vek/mf_services/wear_comms_offload/registries.h"

namespace vek::mf_services::wear_comms_offload {

pw::Status RemoteEndpointRegistry::RegisterRemoteEndpoint(uint32_t id_number, std::string_view id,
                                                          std::string_view package_name,
                                                          std::string_view package_digest) {
  if (id.size() > kEndpointStringCapacity || package_name.size() > kEndpointStringCapacity ||
      package_digest.size() > kEndpointStringCapacity) {
    return pw::Status::InvalidArgument();
  }
  RemoteEndpoint* endpoint = pool_.Allocate(id_number, id, package_name, package_digest);
  if (endpoint == nullptr) {
    PW_LOG_ERROR("No memory left to allocate Remote Endpoint");
    return pw::Status::ResourceExhausted();
  }
  const pw::Status status = registry_.RegisterEndpoint(endpoint);
  if (!status.ok()) pool_.Deallocate(endpoint);
  return status;
}

pw::Status RemoteEndpointRegistry::UnregisterRemoteEndpoint(std::string_view id) {
  pw::Result<RemoteEndpoint*> endpoint = registry_.GetEndpoint(id);
  if (!endpoint.ok()) return endpoint.status();
  const pw::Status status = registry_.UnregisterEndpoint(id);
  if (status.ok()) pool_.Deallocate(*endpoint);
  return status;
}

pw::Status ListenerRegistry::RegisterListener(RemoteEndpointListenerInterface* listener) {
  if (listener == nullptr) return pw::Status::InvalidArgument();
  std::lock_guard lock(mutex_);
  if (listeners_.full()) return pw::Status::ResourceExhausted();
  listeners_.push_back(listener);
  return pw::OkStatus();
}

pw::Status ListenerRegistry::UnregisterListener(RemoteEndpointListenerInterface* listener) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (*it == listener) {
      listeners_.erase(it);
      return pw::OkStatus();
    }
  }
  PW_LOG_INFO("Listener already unregistered");
  return pw::OkStatus();
}

void ListenerRegistry::AlertListenersOnWearCommsReady() {
  AlertAll([](RemoteEndpointListenerInterface& listener) { listener.OnWearCommsOffloadReady(); });
}
void ListenerRegistry::AlertListenersOnWearCommsUnavailable() {
  AlertAll(
      [](RemoteEndpointListenerInterface& listener) { listener.OnWearCommsOffloadUnavailable(); });
}
void ListenerRegistry::AlertListenersOnWearCommsTxBlocked() {
  AlertAll(
      [](RemoteEndpointListenerInterface& listener) { listener.OnWearCommsOffloadTxBlocked(); });
}
void ListenerRegistry::AlertListenersOnWearCommsTxUnblocked() {
  AlertAll(
      [](RemoteEndpointListenerInterface& listener) { listener.OnWearCommsOffloadTxUnblocked(); });
}

TxMessageQueue* TxMessageQueueRegistry::Find(uint32_t id) {
  for (UniquePtr<TxMessageQueue>& queue : queues_) {
    if (queue->id() == id) return queue.get();
  }
  return nullptr;
}

pw::Status TxMessageQueueRegistry::RegisterNewTxMessageQueue(uint32_t id) {
  std::lock_guard lock(mutex_);
  if (queues_.full()) return pw::Status::ResourceExhausted();
  UniquePtr<TxMessageQueue> queue = pool_.MakeUnique(id);
  if (queue == nullptr) return pw::Status::ResourceExhausted();
  queues_.push_back(std::move(queue));
  cursor_ = queues_.size();
  return pw::OkStatus();
}

pw::Status TxMessageQueueRegistry::UnregisterTxMessageQueue(uint32_t id) {
  std::lock_guard lock(mutex_);
  bool removed = false;
  for (auto it = queues_.begin(); it != queues_.end();) {
    if ((*it)->id() == id) {
      it = queues_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  cursor_ = queues_.size();
  return removed ? pw::OkStatus() : pw::Status::NotFound();
}

pw::Status TxMessageQueueRegistry::AddEntryToTxQueue(uint32_t id, UniquePtr<TxMessage> message) {
  std::lock_guard lock(mutex_);
  TxMessageQueue* queue = Find(id);
  if (queue == nullptr) return pw::Status::NotFound();
  return queue->Enqueue(std::move(message));
}

pw::Result<UniquePtr<TxMessage>> TxMessageQueueRegistry::PopEntryFromTxQueue(uint32_t id) {
  std::lock_guard lock(mutex_);
  TxMessageQueue* queue = Find(id);
  if (queue == nullptr) return pw::Status::NotFound();
  return queue->Pop();
}

pw::Result<uint32_t> TxMessageQueueRegistry::NextAvailableTxQueue() {
  std::lock_guard lock(mutex_);
  const size_t count = queues_.size();
  if (count == 0) return pw::Status::NotFound();
  const size_t start = cursor_ >= count ? 0 : cursor_;
  for (size_t step = 0; step < count; ++step) {
    const size_t index = (start + step) % count;
    if (queues_[index]->size() != 0) {
      cursor_ = index + 1;
      return queues_[index]->id();
    }
  }
  cursor_ = start;
  return pw::Status::NotFound();
}

pw::Status TxMessageQueueRegistry::RenameTxMessageQueue(uint32_t old_id, uint32_t new_id) {
  std::lock_guard lock(mutex_);
  bool renamed = false;
  for (UniquePtr<TxMessageQueue>& queue : queues_) {
    if (queue->id() == old_id) {
      queue->set_id(new_id);
      renamed = true;
    }
  }
  return renamed ? pw::OkStatus() : pw::Status::NotFound();
}

void TxMessageQueueRegistry::ClearAllTxMessageQueues() {
  std::lock_guard lock(mutex_);
  for (UniquePtr<TxMessageQueue>& queue : queues_) queue->ClearQueue();
}

}  // namespace vek::mf_services::wear_comms_offload
