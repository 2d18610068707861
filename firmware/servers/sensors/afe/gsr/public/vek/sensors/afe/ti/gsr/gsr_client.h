#pragma once

// The typed client of the EDA sensor for code inside the firmware: EDA
// samples of eight readings, and the sensor's configuration each time the
// sensor resumes (on the client's worker).

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/config_event_client.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/gsr/gsr_sensor.h"
#include "vek/sensors/client_base.h"
#include "vud/vud_event.h"

namespace vek::sensors::afe::ti::gsr {

class Client : public ConfigEventClient<Sample, Config> {
 public:
  Client(SampleCallback callback, ConfigCallback config_callback, uint32_t priority)
      : ConfigEventClient(Sensor::kName, "GSR", std::move(callback), std::move(config_callback),
                          priority) {}
};

}  // namespace vek::sensors::afe::ti::gsr
