#pragma once

#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/msgframework/ids.h"
#include "vek/msgframework/message.h"
#include "vek/msgframework/service_id_set.h"

namespace vek::msgframework {

// Names services for diagnostics.
class ServiceRegistry {
 public:
  static constexpr const char* kInvalidService = "Invalid";
  static constexpr const char* kUnknownService = "Unknown";

  virtual ~ServiceRegistry() = default;
  virtual const char* GetServiceName(ServiceId id) const = 0;
  virtual pw::sync::InterruptSpinLock& lock() = 0;
};

// What a service posts through.
class VirtualRouter {
 public:
  virtual ~VirtualRouter() = default;
  virtual pw::Status DoPost(ServiceId destination, ServiceId source, Message* message) = 0;
  virtual const char* GetServiceName(ServiceId id) const = 0;
  virtual pw::sync::InterruptSpinLock& lock() = 0;

  // Sends `reply` to the sender of `request` with the request's cookie.
  pw::Status Reply(const Message* request, Message* reply);
  // Posts with source 0 (for code that is not a service).
  pw::Status PostExternalAny(ServiceId destination, Message message) {
    return DoPost(destination, 0, &message);
  }
};

class Service {
 public:
  Service(ServiceId id, const char* name) : id_(id), name_(name) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Handles one message addressed to this service; the message is valid only
  // during the call.
  virtual void Dispatch(const Message* message) = 0;
  // Runs once on the service's dispatcher thread before its first dispatch.
  virtual void Setup() = 0;
  virtual void Teardown() = 0;

  ServiceId Id() const { return id_; }
  const char* Name() const { return name_; }
  VirtualRouter* Router() const { return router_; }
  void SetRouter(VirtualRouter* router) { router_ = router; }

  // Posts to every id of `destinations` in ascending order; stops at the
  // first failure. An empty set returns OK.
  pw::Status Post(const ServiceIdSet& destinations, Message&& message);
  // Posts to one destination in this service's name.
  pw::Status Post(ServiceId destination, Message&& message);
  // Queues the message for this service itself.
  pw::Status PostPrivate(Message&& message);
  // Answers `request` with `reply`.
  pw::Status Reply(const Message& request, Message&& reply);

 private:
  ServiceId id_;
  const char* name_;
  VirtualRouter* router_ = nullptr;
};

// Lets an object post in the name of the service that owns it.
class Sender {
 public:
  explicit Sender(Service* service) : service_(service) {}
  pw::Status Post(ServiceId destination, Message&& message) {
    return service_->Post(destination, std::move(message));
  }
  pw::Status PostPrivate(Message&& message) { return service_->PostPrivate(std::move(message)); }

 private:
  Service* service_;
};

}  // namespace vek::msgframework
