#pragma once

// Helpers for tests of virtual sensors on the framework, and a framework
// sensor standing in for a producer that a virtual sensor
// subscribes to by name (the accelerometer, the PPG sensor and its
// controller, the EDA sensor, ...): it counts its starts and stops, keeps
// the PPG requests it answers (LED channels, GSR enforcement) and publishes
// what the test hands it, on its own worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "freertos_host.h"
#include "gtest/gtest.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vek::sensors::testing {

// Runs `fn` as one work item of `worker` and lets every task settle.
inline void RunOnWorker(vud::VudWorker* worker, std::function<void()> fn) {
  ASSERT_EQ(worker->Enqueue([](void* arg) { (*static_cast<std::function<void()>*>(arg))(); }, &fn),
            vud::kErrNone);
  vek_freertos_host_WaitUntilIdle();
}

// Adds the registry node `path` with string properties, without telling
// listeners.
inline refcount::reffed_ptr<vud::VudRegistryNode> AddRegistryNode(
    const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
  for (const auto& [key, value] : props) {
    if (node != nullptr) {
      EXPECT_EQ(node->SetProp(key, value, false), vud::kErrNone);
    }
  }
  return node;
}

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
    RunOnWorker(worker(), [&] {
      (void)ProcessSampleEventWithAccuracy(values.data(), static_cast<uint32_t>(values.size()),
                                           timestamp_ns, vud::kVudSampleAccuracyHigh);
      (void)FlushSampleEventFifo();
    });
  }

  // Publishes several samples, `step_ns` apart from `timestamp_ns` on, as one
  // batch.
  void PublishBatch(const std::vector<std::vector<float>>& samples, uint64_t timestamp_ns,
                    uint64_t step_ns) {
    RunOnWorker(worker(), [&] {
      for (size_t i = 0; i < samples.size(); ++i) {
        std::vector<float> values = samples[i];
        (void)ProcessSampleEventWithAccuracy(values.data(), static_cast<uint32_t>(values.size()),
                                             timestamp_ns + i * step_ns,
                                             vud::kVudSampleAccuracyHigh);
      }
      (void)FlushSampleEventFifo();
    });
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
