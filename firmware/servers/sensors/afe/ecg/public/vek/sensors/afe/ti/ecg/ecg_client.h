#pragma once

// Typed clients of the ECG sensors for code inside the firmware: ECG
// samples with the sensor's configuration as it is published, and the lead
// detector's contact changes.

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/config_event_client.h"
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

class Client : public ConfigEventClient<EcgSample, Config> {
 public:
  Client(SampleCallback callback, ConfigCallback config_callback, uint32_t priority)
      : ConfigEventClient(Sensor::kName, "ECG", std::move(callback), std::move(config_callback),
                          priority) {}
};

class LeadDetectorClient : public ClientBase<DefaultClientTraits<EcgLeadDetectorSample>> {
 public:
  explicit LeadDetectorClient(SampleCallback callback)
      : ClientBase("ECG Lead Detector", std::move(callback), 0) {}
};

}  // namespace ecg
}  // namespace vek::sensors::afe::ti
