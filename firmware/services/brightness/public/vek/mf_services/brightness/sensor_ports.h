#pragma once

// The sensors the brightness service's components read, as the components
// use them: the ambient-light sensor (auto-brightness and the
// high-brightness monitor, each with its own client) and the tilt-to-wake
// sensor (tilt-to-bright). The firmware's ports are clients of the sensor
// framework (vud_sensor_ports.h); tests drive doubles of these interfaces.
//
// Samples arrive on the sensor framework's worker through the callback
// given to Init; the other calls come from the brightness service's thread.

#include <cstdint>

#include "pw_function/function.h"

namespace vek::mf_services::brightness {

struct LightSample {
  uint64_t timestamp_ns;
  float lux;
};

struct TiltSample {
  uint64_t timestamp_ns;
  int32_t result;  // 1 gaze on, 0 gaze off, others no gesture
};

template <typename Sample>
class SensorPort {
 public:
  using SampleCallback = pw::Function<void(const Sample&)>;
  virtual ~SensorPort() = default;
  // Finds the framework's worker and binds the client; false on failure
  // (logged).
  virtual bool Init(SampleCallback&& callback) = 0;
  // Subscribes at `period_ns` with `latency_ns`; false on failure (logged).
  virtual bool Start(uint64_t period_ns, uint64_t latency_ns) = 0;
  // Unsubscribes a running client (true when there is none).
  virtual bool Stop() = 0;
  virtual bool running() const = 0;
};

class LightSensorPort : public SensorPort<LightSample> {
 public:
  // The display's state for the sensor (status, brightness percentage,
  // a third byte; 6 and 255 when unknown).
  virtual void SendDisplayInfo(uint8_t status, uint8_t percentage, uint8_t third) = 0;
  // The sensor framework's time in nanoseconds.
  virtual uint64_t NowNs() const = 0;
};

class TiltSensorPort : public SensorPort<TiltSample> {
 public:
  virtual void SendDisplayStatus(uint8_t status) = 0;
};

}  // namespace vek::mf_services::brightness

namespace vek::mf_services::brightness {

// The tilt-to-wake algorithm as the brightness service steers it: the flag
// that holds tilt events back from the application processor, simulated
// tilts, and the notification-gaze callback (on the sensor worker).
class TiltToWakeControl {
 public:
  using GazeCallback = pw::Function<void(bool notification_gaze)>;
  virtual ~TiltToWakeControl() = default;
  virtual void SetGateEventsToAp(bool gate) = 0;
  virtual bool IsGatingTtwEventsToAp() const = 0;
  virtual void SimulateTtwEvent(bool tilt, uint64_t timestamp_ns) = 0;
  virtual void SetNotificationGazeCallback(GazeCallback&& callback) = 0;
};

}  // namespace vek::mf_services::brightness
