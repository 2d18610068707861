#pragma once

// The typed client of the EDA sensor for code inside the firmware: EDA
// samples of eight readings, and the sensor's configuration each time the
// sensor resumes (on the client's worker).

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/gsr/gsr_sensor.h"
#include "vek/sensors/client_base.h"
#include "vud/vud_event.h"

namespace vek::sensors::afe::ti::gsr {

class Client : public ClientBase<DefaultClientTraits<Sample>> {
 public:
  using ConfigCallback = pw::Function<void(const Config&)>;
  Client(SampleCallback callback, ConfigCallback config_callback, uint32_t priority)
      : ClientBase(Sensor::kName, std::move(callback), priority),
        config_callback_(std::move(config_callback)) {}
  ~Client() override { DetachConfigEventListener(); }

  // The framework client, then the listener of the EDA configuration
  // events (kErrInvalidArg when the front end has not created them).
  vud::VudErr Init(vud::VudWorker* worker) override;
  void Deinit() override;

 private:
  vud::VudErr AttachConfigEventListener(vud::VudWorker* worker);
  void DetachConfigEventListener();
  static void OnGsrConfigEventHandler(void* ctx, vud::VudEvent* event);

  ConfigCallback config_callback_;
  vud::VudEventListener* listener_ = nullptr;
};

}  // namespace vek::sensors::afe::ti::gsr
