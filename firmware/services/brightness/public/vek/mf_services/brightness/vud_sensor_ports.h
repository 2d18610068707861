#pragma once

// The brightness service's sensor ports on the sensor framework: the
// ambient-light and tilt-to-wake clients on the framework's default worker,
// and the tilt-to-wake algorithm's controls. A client is bound to the
// worker when it first starts (the service is set up before the framework
// is ready); a failure to bind fails that start. The auto-brightness
// synchronizer reaches the light sensor as its override source.

#include "vek/mf_services/brightness/auto_brightness.h"
#include "vek/mf_services/brightness/sensor_ports.h"
#include "vek/sensors/als/client.h"
#include "vek/sensors/als/lux_override.h"
#include "vek/sensors/ttw/client.h"

namespace vek::mf_services::brightness {

class VudLightSensorPort final : public LightSensorPort {
 public:
  VudLightSensorPort();
  bool Init(SampleCallback&& callback) override;
  bool Start(uint64_t period_ns, uint64_t latency_ns) override;
  bool Stop() override;
  bool running() const override { return client_.started(); }
  void SendDisplayInfo(uint8_t status, uint8_t percentage, uint8_t third) override;
  uint64_t NowNs() const override;

 private:
  SampleCallback callback_;
  bool bound_ = false;
  sensors::als::AlsClient client_;
};

class VudTiltSensorPort final : public TiltSensorPort {
 public:
  VudTiltSensorPort();
  bool Init(SampleCallback&& callback) override;
  bool Start(uint64_t period_ns, uint64_t latency_ns) override;
  bool Stop() override;
  bool running() const override { return client_.started(); }
  void SendDisplayStatus(uint8_t status) override;

 private:
  SampleCallback callback_;
  bool bound_ = false;
  sensors::ttw::TtwClient client_;
};

// The auto-brightness synchronizer as the light sensor's override of its
// first report to the application processor. Built before the source is
// set, so the synchronizer exists before the sensor's worker reaches it.
class SynchronizerLuxOverride final : public sensors::als::LuxOverrideSource {
 public:
  SynchronizerLuxOverride();
  float OverwrittenLux(float lux) override;

 private:
  auto_brightness::AutoBrightnessSynchronizer& synchronizer_;
};

// The tilt-to-wake algorithm's gesture controls (the board hands them over)
// as the service's tilt-to-wake control.
class TiltToWakeAlgorithmControl final : public TiltToWakeControl {
 public:
  explicit TiltToWakeAlgorithmControl(sensors::ttw::TiltToWakeGestureControl& algorithm)
      : algorithm_(algorithm) {}
  void SetGateEventsToAp(bool gate) override { algorithm_.set_gate_events_to_ap(gate); }
  bool IsGatingTtwEventsToAp() const override { return algorithm_.IsGatingTtwEventsToAp(); }
  void SimulateTtwEvent(bool tilt, uint64_t timestamp_ns) override;
  void SetNotificationGazeCallback(GazeCallback&& callback) override;

 private:
  sensors::ttw::TiltToWakeGestureControl& algorithm_;
  GazeCallback gaze_callback_;
};

}  // namespace vek::mf_services::brightness
