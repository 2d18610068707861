#pragma once

// Reports when ambient light crosses the application processor's
// high-brightness lux threshold while the MCU drives the display. Samples
// and the callback run on the sensor worker; the callback only stores the
// event and posts. The lux is truncated to an integer before the compare.

#include <cstdint>

#include "pw_function/function.h"
#include "pw_status/status.h"
#include "vek/mf_services/brightness/brightness_types.h"
#include "vek/mf_services/brightness/sensor_ports.h"

namespace vek::mf_services::high_brightness_monitor {

using brightness::HighBrightnessMonitorEvents;

// The 16 bytes of the channel's command 4 behind its header, then the
// enabled byte. Only the threshold is used.
struct HighBrightnessConfig {
  uint32_t lux_threshold = 0;
  uint32_t reserved[3] = {};
  uint8_t enabled = 0;
};

class HighBrightnessMonitor {
 public:
  using Callback = pw::Function<void(HighBrightnessMonitorEvents)>;

  explicit HighBrightnessMonitor(brightness::LightSensorPort& sensor) : sensor_(sensor) {}

  // INTERNAL when the sensor cannot be bound.
  pw::Status Init(Callback&& callback);
  // Starts sampling at 1 Hz with the state below the threshold.
  pw::Status Start();
  pw::Status Stop();
  void ProcessAlsSample(const brightness::LightSample& sample);

  void set_config(const HighBrightnessConfig& config) { config_ = config; }
  const HighBrightnessConfig& config() const { return config_; }
  bool started() const { return started_; }

 private:
  brightness::LightSensorPort& sensor_;
  Callback callback_;
  HighBrightnessConfig config_;
  bool started_ = false;
  uint8_t last_state_ = 0;
};

}  // namespace vek::mf_services::high_brightness_monitor
