#pragma once

// Sample caches: each front-end sensor type has a fixed pool of sample
// records. A sensor acquires a clean record while it decodes a FIFO batch,
// fills it and releases it dirty; the flush at the end of the batch
// publishes every dirty record in release order and makes it clean again.
// Nothing allocates; the caches take no lock (the device keeps a flush and
// the next batch's decoding apart).

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_assert/check.h"
#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vud/vud_err.h"

namespace vek::sensors::afe::ti::cache {

// Counted by every cache.
pw::metric::TypedMetric<uint32_t>& AsyncAcquireFlushes();
pw::metric::TypedMetric<uint32_t>& PublishErrors();

class SampleCacheBase {
 public:
  virtual ~SampleCacheBase() = default;
  virtual void Flush() = 0;
};

template <typename Sample>
class SampleCache : public SampleCacheBase {
 public:
  using Publisher = pw::Function<vud::VudErr(Sample&)>;

  explicit SampleCache(const char* name) : name_(name) {}

  virtual vud::VudErr AcquireSample(Sample*& out) = 0;
  virtual void ReleaseSample(Sample& sample) = 0;
  virtual void DiscardSample(Sample& sample) = 0;

  void SetPublisher(Publisher&& publisher) { publisher_ = std::move(publisher); }
  const char* name() const { return name_; }

 protected:
  void PublishSample(Sample& sample) {
    PW_CHECK(static_cast<bool>(publisher_));
    const vud::VudErr err = publisher_(sample);
    if (err != vud::kErrNone) {
      PublishErrors().Increment();
      PW_LOG_ERROR("[%s] - failed to publish sample: %d", name_, static_cast<int>(err));
    }
  }

 private:
  const char* name_;
  Publisher publisher_;
};

template <typename Sample, size_t kCapacity>
class AsyncSampleCache final : public SampleCache<Sample> {
 public:
  explicit AsyncSampleCache(const char* name) : SampleCache<Sample>(name) {
    for (Sample& sample : samples_) clean_.push(&sample);
  }

  void Flush() override {
    while (!dirty_.empty()) {
      Sample* sample = dirty_.front();
      dirty_.pop();
      this->PublishSample(*sample);
      PW_CHECK(!clean_.full());
      clean_.push(sample);
    }
  }

  vud::VudErr AcquireSample(Sample*& out) override {
    if (clean_.empty()) {
      AsyncAcquireFlushes().Increment();
      PW_LOG_WARN("[%s]: no clean samples left - flushing", this->name());
      Flush();
    }
    PW_CHECK(!clean_.empty());
    out = clean_.front();
    clean_.pop();
    return vud::kErrNone;
  }

  void ReleaseSample(Sample& sample) override {
    PW_CHECK(!dirty_.full());
    dirty_.push(&sample);
  }

  void DiscardSample(Sample& sample) override {
    PW_CHECK(!clean_.full());
    clean_.push(&sample);
  }

  size_t clean_count() const { return clean_.size(); }
  size_t dirty_count() const { return dirty_.size(); }

 private:
  std::array<Sample, kCapacity> samples_{};
  pw::InlineQueue<Sample*, kCapacity> clean_;
  pw::InlineQueue<Sample*, kCapacity> dirty_;
};

class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::array<SampleCacheBase*, kSensorTypeCount> GetSampleCaches() = 0;

  // Flushes the caches of types 0 to 7 in this order.
  void Flush() {
    for (SampleCacheBase* cache : GetSampleCaches()) {
      if (cache != nullptr) cache->Flush();
    }
  }

  template <SensorType kType, typename Sample>
  SampleCache<Sample>& GetSampleCache() {
    SampleCacheBase* sample_cache = GetSampleCaches()[Index(kType)];
    PW_CHECK_NOTNULL(sample_cache, "Failed to find sample cache[%hhx]",
                     static_cast<uint8_t>(kType));
    return *static_cast<SampleCache<Sample>*>(sample_cache);
  }
};

// The sample records of the front end's sensors. The sensors that fill
// them define their values; the device layer only moves them.
// One PPG frame: a value per FIFO sample id (and the words' extra bits in
// the FIFO modes that carry them); the timestamp and the last-in-batch flag
// of the frame's last word.
struct PpgInternalSample {
  static constexpr size_t kMaxValues = 90;
  uint64_t timestamp_ns = 0;
  std::array<int32_t, kMaxValues> values{};
  std::array<int32_t, kMaxValues> extra_values{};
  bool last_in_batch = false;
};
// The phases whose LED current or amplifiers changed, as they now are.
struct PpgControllerCacheSample {
  struct PhaseUpdate {
    uint8_t phase_id = 0;
    PhaseConfig phase;
  };
  uint64_t timestamp_ns = 0;
  pw::InlineQueue<PhaseUpdate, kMaxPhases> updates;
};
struct EcgCacheSample {
  uint64_t timestamp_ns = 0;
  int32_t value = 0;
  uint8_t flags = 0;
};
struct EcgLeadDetectorSample {
  uint64_t timestamp_ns = 0;
  uint8_t lead_on = 0;
};
// One EDA sample: eight readings in FIFO order, stamped with the last
// (trivial, so that typed clients can copy sample events into it).
struct GsrSample {
  static constexpr size_t kValues = 8;
  uint64_t timestamp_ns;
  std::array<float, kValues> values;
};
struct EmgCacheSample {
  uint64_t timestamp_ns = 0;
  int32_t value = 0;
};
struct EiSample {
  uint64_t timestamp_ns = 0;
  int32_t value = 0;
};

}  // namespace vek::sensors::afe::ti::cache

namespace vek::sensors::afe::ti::gen2::afe4510 {

class CacheRegistryImpl final : public cache::Registry {
 public:
  std::array<cache::SampleCacheBase*, kSensorTypeCount> GetSampleCaches() override {
    return {&ppg_, &ppg_controller_, &ecg_, &ecg_lead_detector_, &gsr_, nullptr, &emg_, &ei_};
  }

  cache::AsyncSampleCache<cache::PpgInternalSample, 5> ppg_{"PPG Sensor"};
  cache::AsyncSampleCache<cache::PpgControllerCacheSample, 1> ppg_controller_{"PPG Controller"};
  cache::AsyncSampleCache<cache::EcgCacheSample, 40> ecg_{"ECG Sensor"};
  cache::AsyncSampleCache<cache::EcgLeadDetectorSample, 1> ecg_lead_detector_{"ECG Lead Detector"};
  cache::AsyncSampleCache<cache::GsrSample, 5> gsr_{"Galvanic Skin Response"};
  cache::AsyncSampleCache<cache::EmgCacheSample, 80> emg_{"EMG sensor"};
  cache::AsyncSampleCache<cache::EiSample, 40> ei_{"Electro Impedance sensor"};
};

}  // namespace vek::sensors::afe::ti::gen2::afe4510
