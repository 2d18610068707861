#pragma once

// Typed clients of the ECG sensors for code inside the firmware: ECG
// samples with the sensor's configuration as it is published, and the lead
// detector's contact changes.

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/ecg/ecg_sensor.h"
#include "vek/sensors/client_base.h"
#include "vud/vud_event.h"

namespace vek::sensors::afe::ti {

struct EcgLeadDetectorSample {
  uint64_t timestamp_ns;
  float lead_on;  // 1.0 on, 0.0 off
};

namespace ecg {

class Client : public ClientBase<DefaultClientTraits<EcgSample>> {
 public:
  using ConfigCallback = pw::Function<void(const Config&)>;
  Client(SampleCallback callback, ConfigCallback config_callback, uint32_t priority)
      : ClientBase(Sensor::kName, std::move(callback), priority), config_callback_(std::move(config_callback)) {}
  ~Client() override { DetachConfigEventListener(); }

  vud::VudErr Init(vud::VudWorker* worker) override;
  void Deinit() override;

 private:
  vud::VudErr AttachConfigEventListener(vud::VudWorker* worker);
  void DetachConfigEventListener();
  static void OnEcgConfigEventHandler(void* ctx, vud::VudEvent* event);

  ConfigCallback config_callback_;
  vud::VudEventListener* listener_ = nullptr;
};

class LeadDetectorClient : public ClientBase<DefaultClientTraits<EcgLeadDetectorSample>> {
 public:
  explicit LeadDetectorClient(SampleCallback callback)
      : ClientBase("ECG Lead Detector", std::move(callback), 0) {}
};

}  // namespace ecg
}  // namespace vek::sensors::afe::ti
