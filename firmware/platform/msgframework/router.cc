// Routes messages by service id and runs the dispatcher loop. A post looks up the destination's
// queue, stamps both ids and queues a copy; the dispatcher thread later takes it out and hands it
// to the service in the same table. Routes must be added before services post, since AddRoute also
// gives each service its router pointer.
#define PW_LOG_MODULE_NAME "MF"

#include "vek/msgframework/router.h"

#include <mutex>

#include "pw_log/log.h"
#include "vek/log/trace.h"

namespace vek::msgframework {
namespace {

// Trace events around a dispatch; the argument packs source, destination
// and message type.
constexpr uint8_t kTraceDispatchBegin = 17;
constexpr uint8_t kTraceDispatchEnd = 11;

}  // namespace

void Router::AddRoute(Service* service, Queue* queue) {
  std::lock_guard lock(lock_);
  const ServiceId id = service->Id();
  if (id >= kServiceIdCount) {
    PW_LOG_ERROR("ServiceId %hhu exceeds router table", id);
    return;
  }
  service->SetRouter(this);
  routes_[id] = Route{queue, service};
}

pw::Status Router::DoPost(ServiceId destination, ServiceId source, Message* message) {
  lock_.lock();
  if (destination >= kServiceIdCount) {
    lock_.unlock();
    PW_LOG_DEBUG("Destination %hhu unroutable", destination);
    return pw::Status::Unimplemented();
  }
  Queue* queue = routes_[destination].queue;
  if (queue == nullptr) {
    lock_.unlock();
    PW_LOG_DEBUG("No route from src=%hhuto dst=%hhu", source, destination);
    return pw::Status::Unimplemented();
  }
  // Stamped only once a route is found, so a rejected message keeps its ids.
  message->DestinationId(destination);
  message->SourceId(source);
  // The route cannot be replaced during this call because the lock is still held.
  pw::Status status = queue->DoPost(message);
  lock_.unlock();
  return status;
}

void Router::Dispatch(const Message* message) {
  const ServiceId destination = message->DestinationId();
  if (destination >= kServiceIdCount) {
    PW_LOG_DEBUG("Destination %hhu unroutable", destination);
    return;
  }
  Service* service = nullptr;
  {
    // Holds the lock for the lookup only: a handler may post, and DoPost takes the same lock.
    std::lock_guard lock(lock_);
    service = routes_[destination].service;
  }
  if (service == nullptr) {
    PW_LOG_ERROR("Service not available");
    return;
  }
  // Source 3, destination 5 and type 0x0102 pack to 0x01020503.
  const uint32_t data = static_cast<uint32_t>(message->SourceId()) |
                        static_cast<uint32_t>(destination) << 8 |
                        static_cast<uint32_t>(message->Type()) << 16;
  VekTraceEventInternal(kTraceDispatchBegin, data, 0);
  service->Dispatch(message);
  VekTraceEventInternal(kTraceDispatchEnd, data, 0);
}

const char* Router::GetServiceName(ServiceId id) const {
  if (id >= kServiceIdCount) {
    PW_LOG_ERROR("ServiceId %hhu exceeds router table", id);
    return kInvalidService;
  }
  // Read without the lock, because the queue's pool exhaustion crash asks for names while DoPost
  // still holds it.
  const Service* service = routes_[id].service;
  return service == nullptr ? kUnknownService : service->Name();
}

void QueueDispatcher::AddServiceRoutes() {
  for (Service* service : services_) router_->AddRoute(service, &queue_);
}

void QueueDispatcher::DispatchOne() {
  Message message;
  queue_.DoWaitNextMessage(&message);
  router_->Dispatch(&message);
}

void QueueDispatcher::Run() {
  // Setup of all services finishes before the first dispatch; messages posted meanwhile wait in
  // the queue.
  for (Service* service : services_) service->Setup();
  for (;;) DispatchOne();
}

}  // namespace vek::msgframework
