#pragma once

// A framework sensor standing in for a producer that a virtual sensor
// subscribes to by name (the accelerometer, the PPG sensor and its
// controller, the EDA sensor, ...): it counts its starts and stops, keeps
// the PPG requests it answers (LED channels, GSR enforcement) and publishes
// what the test hands it, on its own worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "vek/sensors/sensor_base.h"
#include "freertos_host.h"
#include "vud/vud_work.h"

namespace vek::sensors::testing {

class SourceSensor : public SensorBase, public afe::ti::PpgSensorRequests {
 public:
  SourceSensor(const char* name, vud::VudSensorType type, uint32_t dims)
      : SensorBase(name, "Norvale", type, 1.0e9f, false, false), dims_(dims) {}

  vud::VudErr ProcessReq(vud::VudServerReq* req) override {
    bool handled = false;
    flatbuffers::FlatBufferBuilder answer(64);
    const vud::VudErr err = ProcessPpgReq(req, handled, answer);
    if (!handled) return SensorBase::ProcessReq(req);
    return err != vud::kErrNone ? err : Answer(req, answer);
  }
  uint32_t GetDataVectorSize() override { return dims_; }
  vud::VudErr StartSampling() override {
    ++starts;
    return vud::kErrNone;
  }
  vud::VudErr StopSampling() override {
    ++stops;
    return vud::kErrNone;
  }
  bool IsAvailable() const override { return true; }

  // Publishes one sample of `values` at `timestamp_ns` and flushes it to the
  // subscribers; runs on the sensor's worker.
  void Publish(std::vector<float> values, uint64_t timestamp_ns) {
    RunOnWorker([&] {
      (void)ProcessSampleEventWithAccuracy(values.data(), static_cast<uint32_t>(values.size()),
                                           timestamp_ns, vud::kVudSampleAccuracyHigh);
      (void)FlushSampleEventFifo();
    });
  }

  // Runs `fn` as one work item of the sensor's worker and lets it finish.
  void RunOnWorker(std::function<void()> fn) {
    (void)worker()->Enqueue([](void* arg) { (*static_cast<std::function<void()>*>(arg))(); }, &fn);
    vek_freertos_host_WaitUntilIdle();
  }

  // The LED types of each LED-channel request, as a bit mask.
  std::vector<uint32_t> LedMasks() {
    std::lock_guard lock(mutex_);
    return led_masks_;
  }
  std::vector<bool> GsrEnforce() {
    std::lock_guard lock(mutex_);
    return gsr_enforce_;
  }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

 protected:
  vud::VudErr SetLedChannels(
      uint32_t,
      const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels) override {
    uint32_t mask = 0;
    if (channels != nullptr) {
      for (const auto* c : *channels) mask |= 1u << c->led_type();
    }
    std::lock_guard lock(mutex_);
    led_masks_.push_back(mask);
    return vud::kErrNone;
  }
  vud::VudErr SetGsrEnforce(uint32_t, bool enforce) override {
    std::lock_guard lock(mutex_);
    gsr_enforce_.push_back(enforce);
    return vud::kErrNone;
  }

 private:
  uint32_t dims_;
  std::mutex mutex_;
  std::vector<uint32_t> led_masks_;
  std::vector<bool> gsr_enforce_;
};

}  // namespace vek::sensors::testing
