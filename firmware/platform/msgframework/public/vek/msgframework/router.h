#pragma once

#include <array>

#include "pw_span/span.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/service.h"

namespace vek::msgframework {

// Maps every service id to its queue and service.
class Router final : public VirtualRouter, public ServiceRegistry {
 public:
  Router() = default;

  // Routes `service`'s id to `queue`, replacing any earlier route.
  void AddRoute(Service* service, Queue* queue);
  // Hands a dequeued message to its service.
  void Dispatch(const Message* message);

  pw::Status DoPost(ServiceId destination, ServiceId source, Message* message) override;
  const char* GetServiceName(ServiceId id) const override;
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

 private:
  struct Route {
    Queue* queue = nullptr;
    Service* service = nullptr;
  };

  pw::sync::InterruptSpinLock lock_;
  std::array<Route, kServiceIdCount> routes_{};
};

// The body of one dispatcher thread: runs the services of one queue.
class QueueDispatcher {
 public:
  QueueDispatcher(const char* queue_name, Router& router, pw::span<Service* const> services)
      : router_(&router), services_(services), queue_(router, queue_name) {}
  virtual ~QueueDispatcher() = default;

  void AddServiceRoutes();
  // Sets up the services, then dispatches forever.
  virtual void Run();

  QueueLList& queue() { return queue_; }
  // One pass: waits for the next message and dispatches it (Run's loop body).
  void DispatchOne();

 private:
  Router* router_;
  pw::span<Service* const> services_;
  QueueLList queue_;
};

}  // namespace vek::msgframework
