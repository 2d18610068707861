#pragma once

// A typed client of a front-end sensor that also hears the sensor's
// configuration each time it is published (on the client's worker): the
// ECG and EDA clients.

#include <utility>

#include "pw_function/function.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/client_base.h"
#include "vud/vud_event.h"

namespace vek::sensors::afe::ti {

template <typename Sample, typename Config>
class ConfigEventClient : public ClientBase<DefaultClientTraits<Sample>> {
 public:
  using Base = ClientBase<DefaultClientTraits<Sample>>;
  using ConfigCallback = pw::Function<void(const Config&)>;

  // `kind` names the configuration in the log ("ECG", "GSR").
  ConfigEventClient(const char* sensor_name, const char* kind,
                    typename Base::SampleCallback callback, ConfigCallback config_callback,
                    uint32_t priority)
      : Base(sensor_name, std::move(callback), priority),
        kind_(kind),
        config_callback_(std::move(config_callback)) {}
  ~ConfigEventClient() override { DetachConfigEventListener(); }

  // The framework client, then the listener of the configuration events
  // (kErrInvalidArg when the front end has not created them).
  vud::VudErr Init(vud::VudWorker* worker) override {
    const vud::VudErr err = Base::Init(worker);
    if (err != vud::kErrNone) return err;
    vud::VudEventType* type = ConfigEventManager<Config>::GetInstance().event_type();
    if (type == nullptr) {
      PW_LOG_ERROR("Got null %s config event type", kind_);
      return vud::kErrInvalidArg;
    }
    DetachConfigEventListener();
    return type->AddListener(worker, &ConfigEventClient::OnConfigEvent, this, &listener_);
  }
  void Deinit() override {
    DetachConfigEventListener();
    Base::Deinit();
  }

 private:
  void DetachConfigEventListener() {
    if (listener_ == nullptr) return;
    vud::VudEventType* type = ConfigEventManager<Config>::GetInstance().event_type();
    if (type != nullptr) type->RemoveListener(listener_);
    listener_ = nullptr;
  }
  static void OnConfigEvent(void* ctx, vud::VudEvent* event) {
    auto* self = static_cast<ConfigEventClient*>(ctx);
    if (self->config_callback_)
      self->config_callback_(static_cast<ConfigEvent<Config>*>(event)->config());
  }

  const char* kind_;
  ConfigCallback config_callback_;
  vud::VudEventListener* listener_ = nullptr;
};

}  // namespace vek::sensors::afe::ti
