/*
 * Stands in for the sensors and the tilt-to-wake algorithm so that a test can play the far side of
 * each port. A component hands its callback to Init, and the test then pushes samples through
 * Deliver or Lux, which run that callback at once on the test's own thread. Requests going the
 * other way are counted or appended to public members for the test to check.
 */
#pragma once

// Doubles of the brightness service's sensor ports for its tests and fuzz
// target: they record what the components ask and let a test deliver
// samples. Time is the steady clock's (the virtual clock on the host).

#include <cstdint>
#include <vector>

#include "vek/chrono/steady_clock.h"
#include "vek/mf_services/brightness/sensor_ports.h"

namespace vek::mf_services::brightness::testing {

// Since 1e9 / 32768 reduces to 1953125 / 64, 32768 ticks give exactly 1000000000 ns. Multiplying
// before dividing keeps the precision; one tick gives 30517.
inline uint64_t SteadyNowNs() {
  return static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count()) * 1953125 /
         64;
}

template <typename Base, typename Sample>
class FakePort : public Base {
 public:
  bool Init(typename Base::SampleCallback&& callback) override {
    callback_ = std::move(callback);
    return init_ok;
  }
  bool Start(uint64_t, uint64_t) override {
    ++starts;
    // A failed start also clears running_, even if an earlier start had set it.
    running_ = start_ok;
    return start_ok;
  }
  bool Stop() override {
    ++stops;
    running_ = false;
    return true;
  }
  bool running() const override { return running_; }
  // Does not look at running_, so a test can deliver a sample after Stop.
  void Deliver(const Sample& sample) {
    if (callback_) callback_(sample);
  }

  bool init_ok = true;
  bool start_ok = true;
  int starts = 0;
  int stops = 0;

 private:
  typename Base::SampleCallback callback_;
  bool running_ = false;
};

class FakeLightPort final : public FakePort<LightSensorPort, LightSample> {
 public:
  void SendDisplayInfo(uint8_t status, uint8_t percentage, uint8_t) override {
    display_info.push_back({status, percentage});
  }
  uint64_t NowNs() const override { return SteadyNowNs(); }
  void Lux(float lux) { Deliver(LightSample{SteadyNowNs(), lux}); }

  struct Info {
    uint8_t status;
    uint8_t percentage;
  };
  std::vector<Info> display_info;
};

class FakeTiltPort final : public FakePort<TiltSensorPort, TiltSample> {
 public:
  void SendDisplayStatus(uint8_t status) override { statuses.push_back(status); }
  std::vector<uint8_t> statuses;
};

class FakeTiltToWake final : public TiltToWakeControl {
 public:
  void SetGateEventsToAp(bool gate) override { gating = gate; }
  bool IsGatingTtwEventsToAp() const override { return gating; }
  void SimulateTtwEvent(bool tilt, uint64_t) override { simulated.push_back(tilt); }
  void SetNotificationGazeCallback(GazeCallback&& callback) override { gaze = std::move(callback); }

  bool gating = false;
  std::vector<bool> simulated;
  GazeCallback gaze;
};

}  // namespace vek::mf_services::brightness::testing
