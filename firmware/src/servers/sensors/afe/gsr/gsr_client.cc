// Adds a configuration listener to the sample client that ClientBase provides. Init brings up the
// base and then attaches the listener, Deinit undoes both in the opposite order, and the handler
// passes the event's Config to the callback given at construction.
#define PW_LOG_MODULE_NAME "GSR"

#include "vek/sensors/afe/ti/gsr/gsr_client.h"

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"

namespace vek::sensors::afe::ti::gsr {

vud::VudErr Client::Init(vud::VudWorker* worker) {
  const vud::VudErr err = ClientBase::Init(worker);
  if (err != vud::kErrNone) return err;
  return AttachConfigEventListener(worker);
}

void Client::Deinit() {
  DetachConfigEventListener();
  ClientBase::Deinit();
}

vud::VudErr Client::AttachConfigEventListener(vud::VudWorker* worker) {
  vud::VudEventType* type = ConfigEventManager<Config>::GetInstance().event_type();
  if (type == nullptr) {
    PW_LOG_ERROR("Got null GSR config event type");
    return vud::kErrInvalidArg;
  }
  // listener_ can hold one registration, so an earlier one is dropped before AddListener
  // overwrites the pointer.
  DetachConfigEventListener();
  return type->AddListener(worker, &Client::OnGsrConfigEventHandler, this, &listener_);
}

void Client::DetachConfigEventListener() {
  if (listener_ == nullptr) return;
  vud::VudEventType* type = ConfigEventManager<Config>::GetInstance().event_type();
  if (type != nullptr) type->RemoveListener(listener_);
  // Cleared even without an event type, so a later Deinit or the destructor returns at once.
  listener_ = nullptr;
}

void Client::OnGsrConfigEventHandler(void* ctx, vud::VudEvent* event) {
  auto* self = static_cast<Client*>(ctx);
  if (self->config_callback_) self->config_callback_(static_cast<ConfigEvent<Config>*>(event)->config());
}

}  // namespace vek::sensors::afe::ti::gsr
