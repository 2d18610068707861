#pragma once

// The fixed containers of the wear-comms offload service: the endpoint
// registries (local and remote), the listener registry, the transmit queue
// of each endpoint and the round-robin registry of those queues. None of
// them grows; each holds its own lock for the length of one operation, so
// callers on any thread may use them. Listener alerts run with the listener
// registry's lock held.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include "pw_containers/inline_deque.h"
#include "pw_containers/vector.h"
#include "pw_log/log.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/borrow.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/wear_comms_offload/endpoint.h"
#include "vek/mf_services/wear_comms_offload/messages.h"
#include "vek/mf_services/wear_comms_offload/pool.h"

namespace vek::mf_services::wear_comms_offload {

inline constexpr size_t kMaxEndpoints = 5;
inline constexpr size_t kMaxListeners = 5;
inline constexpr size_t kMaxTxQueues = 10;
inline constexpr size_t kTxQueueDepth = 2;

// Endpoints by id and id number (not owned).
template <typename T, size_t kCapacity = kMaxEndpoints>
class EndpointRegistry {
 public:
  using Endpoints = pw::Vector<T*, kCapacity>;

  EndpointRegistry() : endpoints_(storage_, mutex_) {}
  EndpointRegistry(const EndpointRegistry&) = delete;
  EndpointRegistry& operator=(const EndpointRegistry&) = delete;

  // INVALID_ARGUMENT for null, RESOURCE_EXHAUSTED when full, ALREADY_EXISTS
  // for a registered id, or a registered id number other than 0.
  pw::Status RegisterEndpoint(T* endpoint) {
    if (endpoint == nullptr) {
      PW_LOG_ERROR("Null endpoints passed.");
      return pw::Status::InvalidArgument();
    }
    auto endpoints = endpoints_.acquire();
    if (endpoints->full()) {
      PW_LOG_ERROR("Cannot add Endpoint: maximum endpoints registered.");
      return pw::Status::ResourceExhausted();
    }
    for (T* registered : *endpoints) {
      if (View(registered->id) == View(endpoint->id) ||
          (endpoint->id_number != 0 && registered->id_number == endpoint->id_number)) {
        return pw::Status::AlreadyExists();
      }
    }
    endpoints->push_back(endpoint);
    PW_LOG_INFO("Added endpoint with ID %s.", Printable(endpoint->id).data());
    return pw::OkStatus();
  }

  pw::Status UnregisterEndpoint(std::string_view id) {
    auto endpoints = endpoints_.acquire();
    for (auto it = endpoints->begin(); it != endpoints->end(); ++it) {
      if (View((*it)->id) == id) {
        endpoints->erase(it);
        PW_LOG_INFO("Removed endpoint with ID %.*s.", static_cast<int>(id.size()), id.data());
        return pw::OkStatus();
      }
    }
    PW_LOG_WARN("Could not find endpoint with ID %.*s to remove.", static_cast<int>(id.size()),
                id.data());
    return pw::Status::NotFound();
  }

  pw::Result<T*> GetEndpoint(std::string_view id) {
    auto endpoints = endpoints_.acquire();
    for (T* endpoint : *endpoints) {
      if (View(endpoint->id) == id) return endpoint;
    }
    return pw::Status::NotFound();
  }

  pw::Result<T*> GetEndpointByIdNum(uint32_t id_number) {
    auto endpoints = endpoints_.acquire();
    for (T* endpoint : *endpoints) {
      if (endpoint->id_number == id_number) return endpoint;
    }
    return pw::Status::NotFound();
  }

  pw::Status SetEndpointIdNum(std::string_view id, uint32_t id_number) {
    auto endpoints = endpoints_.acquire();
    for (T* endpoint : *endpoints) {
      if (View(endpoint->id) != id) continue;
      if (endpoint->id_number == 0) {
        PW_LOG_INFO("Setting id num for endpoint %s to: %u", Printable(endpoint->id).data(),
                    static_cast<unsigned>(id_number));
      } else {
        PW_LOG_INFO("Overwriting the id num (%u) for endpoint %s to: %u",
                    static_cast<unsigned>(endpoint->id_number), Printable(endpoint->id).data(),
                    static_cast<unsigned>(id_number));
      }
      endpoint->id_number = id_number;
      return pw::OkStatus();
    }
    return pw::Status::NotFound();
  }

  // Calls `visit` on each endpoint in registration order, the lock held.
  template <typename Visitor>
  void ForEach(Visitor&& visit) {
    auto endpoints = endpoints_.acquire();
    for (T* endpoint : *endpoints) visit(*endpoint);
  }

  size_t size() {
    auto endpoints = endpoints_.acquire();
    return endpoints->size();
  }

 private:
  pw::sync::Mutex mutex_;
  Endpoints storage_;
  pw::sync::Borrowable<Endpoints, pw::sync::Mutex> endpoints_;
};

// Remote endpoints, each allocated from the pool of remote endpoints.
class RemoteEndpointRegistry {
 public:
  explicit RemoteEndpointRegistry(Allocator<RemoteEndpoint>& pool) : pool_(pool) {}

  // RESOURCE_EXHAUSTED ("No memory left to allocate Remote Endpoint") when
  // the pool is empty; a refused registration gives its object back.
  pw::Status RegisterRemoteEndpoint(uint32_t id_number, std::string_view id,
                                    std::string_view package_name, std::string_view package_digest);
  // Removes the endpoint and gives it back to the pool.
  pw::Status UnregisterRemoteEndpoint(std::string_view id);

  pw::Result<RemoteEndpoint*> GetEndpoint(std::string_view id) { return registry_.GetEndpoint(id); }
  pw::Result<RemoteEndpoint*> GetEndpointByIdNum(uint32_t id_number) {
    return registry_.GetEndpointByIdNum(id_number);
  }
  pw::Status SetEndpointIdNum(std::string_view id, uint32_t id_number) {
    return registry_.SetEndpointIdNum(id, id_number);
  }
  template <typename Visitor>
  void ForEach(Visitor&& visit) {
    registry_.ForEach(std::forward<Visitor>(visit));
  }

 private:
  Allocator<RemoteEndpoint>& pool_;
  EndpointRegistry<RemoteEndpoint> registry_;
};

class ListenerRegistry {
 public:
  // RESOURCE_EXHAUSTED when 5 are registered (a listener may be added twice).
  pw::Status RegisterListener(RemoteEndpointListenerInterface* listener);
  // OK also when the listener was not registered.
  pw::Status UnregisterListener(RemoteEndpointListenerInterface* listener);

  void AlertListenersOnWearCommsReady();
  void AlertListenersOnWearCommsUnavailable();
  void AlertListenersOnWearCommsTxBlocked();
  void AlertListenersOnWearCommsTxUnblocked();

 private:
  template <typename Call>
  void AlertAll(Call&& call) {
    std::lock_guard lock(mutex_);
    for (RemoteEndpointListenerInterface* listener : listeners_) call(*listener);
  }

  pw::sync::Mutex mutex_;
  pw::Vector<RemoteEndpointListenerInterface*, kMaxListeners> listeners_;
};

// One endpoint's outgoing frames; a full queue keeps the newest ones.
template <typename T, size_t kDepth = kTxQueueDepth>
class MessageQueue {
 public:
  explicit MessageQueue(uint32_t id) : id_(id) {}

  uint32_t id() const { return id_; }
  void set_id(uint32_t id) { id_ = id; }

  // DATA_LOSS when the oldest message was dropped to make room.
  pw::Status Enqueue(UniquePtr<T> message) {
    std::lock_guard lock(mutex_);
    pw::Status status = pw::OkStatus();
    if (messages_.full()) {
      messages_.pop_front();
      status = pw::Status::DataLoss();
    }
    messages_.push_back(std::move(message));
    return status;
  }

  pw::Result<UniquePtr<T>> Pop() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return pw::Status::NotFound();
    UniquePtr<T> message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  void ClearQueue() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  uint32_t id_;
  pw::sync::Mutex mutex_;
  pw::InlineDeque<UniquePtr<T>, kDepth> messages_;
};

using TxMessageQueue = MessageQueue<TxMessage>;

// The transmit queues of the endpoints, served in round-robin order.
class TxMessageQueueRegistry {
 public:
  explicit TxMessageQueueRegistry(Allocator<TxMessageQueue>& pool) : pool_(pool) {}

  // RESOURCE_EXHAUSTED when 10 are registered or the pool is empty. Ids are
  // not checked for duplicates.
  pw::Status RegisterNewTxMessageQueue(uint32_t id);
  // Removes every queue with the id (their frames are freed); NOT_FOUND
  // when there is none.
  pw::Status UnregisterTxMessageQueue(uint32_t id);
  // NOT_FOUND without a queue of the id; DATA_LOSS when the queue dropped
  // its oldest frame.
  pw::Status AddEntryToTxQueue(uint32_t id, UniquePtr<TxMessage> message);
  pw::Result<UniquePtr<TxMessage>> PopEntryFromTxQueue(uint32_t id);
  // The id of the next non-empty queue after the last one served; NOT_FOUND
  // when every queue is empty.
  pw::Result<uint32_t> NextAvailableTxQueue();
  void ClearAllTxMessageQueues();
  // Gives the queues of `old_id` the id `new_id` (an endpoint whose id
  // number was looked up); NOT_FOUND when there is none.
  pw::Status RenameTxMessageQueue(uint32_t old_id, uint32_t new_id);

 private:
  TxMessageQueue* Find(uint32_t id);

  pw::sync::Mutex mutex_;
  Allocator<TxMessageQueue>& pool_;
  pw::Vector<UniquePtr<TxMessageQueue>, kMaxTxQueues> queues_;
  size_t cursor_ = 0;  // == queues_.size() means "at the end"
};

}  // namespace vek::mf_services::wear_comms_offload
