#pragma once

// The front end's electrocardiogram: the ECG sensor ("ECG Sensor", framework
// type 39) takes the ECG words of the FIFO and publishes samples of up to
// five values (raw, high-pass filtered, attribute bits, AC lead amplitude,
// CRC-8 of the values before it) with rate supervision. The chip part
// programs the ECG amplifier, its electrode bias and saturation detection.
//
// Everything runs on the front end's worker; the sample path allocates
// nothing (the ECG sample cache, a fixed amplitude queue, stack arrays).

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/afe/ti/sensor.h"
#include "vud/vud_mutex.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::sensors::afe::ti {

// The values of an ECG sample, in this order; a sample carries the fields
// of the configuration's mask.
struct EcgSample {
  enum FieldId : uint8_t {
    kAdc = 0,
    kFilteredAdc = 1,
    kAttributeBits = 2,
    kAcLeadAmplitude = 3,
    kChecksum = 4
  };
  static constexpr uint32_t kMaxFields = 5;
  uint64_t timestamp_ns;
  std::array<float, kMaxFields> values;
};

namespace ecg {

struct InaGain {
  float gain;
  uint8_t code;
};
inline constexpr std::array<InaGain, 8> kInaGains = {{{1.27f, 7},
                                                      {1.52f, 5},
                                                      {2.04f, 0},
                                                      {3.06f, 1},
                                                      {4.08f, 6},
                                                      {5.09f, 2},
                                                      {9.18f, 3},
                                                      {12.23f, 4}}};
inline constexpr std::array<uint8_t, 5> kEcgDecimationFactors = {2, 4, 8, 16, 32};

// Samples the chip's AC lead amplitude once per ECG period between two FIFO
// batches; the next batch's samples take the values oldest first. The timer
// fills the queue on the front end's worker while the batch's samples may
// be published on the sample-processing worker: the queue and its counters
// are kept under a lock (never held across a register read).
class AcLeadAmplitudeAccumulator {
 public:
  static constexpr size_t kMaxAmplitudes = 10;
  using Reader = pw::Function<vud::VudErr(float&)>;

  explicit AcLeadAmplitudeAccumulator(Reader reader) : reader_(std::move(reader)) { mutex_.Init(); }
  ~AcLeadAmplitudeAccumulator() { CancelReaderTimer(); }

  vud::VudErr Init(const refcount::reffed_ptr<vud::VudWorker>& worker);
  // `n`: the ECG samples of one FIFO batch.
  vud::VudErr Start(uint8_t n);
  vud::VudErr StartBatch(uint64_t period_ns);
  float PopAmplitude();
  void Stop();
  void OnReaderTimer();

  bool started() const { return started_; }
  size_t queued() const;
  uint8_t expected_reads() const { return expected_reads_; }

 private:
  static void OnReaderTimerCallback(void* ctx) {
    static_cast<AcLeadAmplitudeAccumulator*>(ctx)->OnReaderTimer();
  }
  void CancelReaderTimer();

  Reader reader_;
  mutable vud::VudMutex mutex_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  refcount::reffed_ptr<vud::VudTimer> reader_timer_;
  pw::InlineQueue<float, kMaxAmplitudes> amplitudes_;
  uint8_t expected_reads_ = 0;
  uint8_t direct_reads_ = 0;
  bool started_ = false;
};

class Sensor : public ti::Sensor {
 public:
  static constexpr vud::VudSensorType kFrameworkType = 39;
  static constexpr char kName[] = "ECG Sensor";
  static constexpr int64_t kLatencyLimitNs = 40000000;
  static constexpr int64_t kIdlePeriodNs = 4000000;

  Sensor();

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  uint32_t GetDataVectorSize() override;
  uint32_t GetMaxDataVectorSize() override { return EcgSample::kMaxFields; }
  bool IsConfigLocked() const override;
  vud::VudErr StartFifoBatch() override;
  vud::VudErr OnPauseAfe() override;
  vud::VudErr OnResumeAfe() override;
  vud::VudErr LoadConfig() override { return InitConfig(); }
  int64_t GetEffectiveSamplingPeriodNs(int64_t period) const override;
  void OnFifoSample(const FifoSample& sample) override;

  virtual vud::VudErr InitConfig();
  virtual vud::VudErr ConfigureSampling() = 0;
  virtual vud::VudErr GetAcLeadAmplitude(float& out) = 0;

  vud::VudErr DispatchConfigEvent();
  vud::VudErr PublishSample(cache::EcgCacheSample& sample);
  void OnFifoEvent(Fifo::Event event);
  // For tests without a device: the ECG sample cache to use.
  void SetSampleCache(cache::SampleCache<cache::EcgCacheSample>* samples);

  const Config& config() const { return config_; }
  Config& mutable_config() { return config_; }
  const AcLeadAmplitudeAccumulator& accumulator() const { return accumulator_; }
  uint16_t min_rate_hz() const { return min_rate_hz_; }
  uint16_t max_rate_hz() const { return max_rate_hz_; }
  int64_t effective_period_ns() const { return effective_period_ns_; }

 protected:
  // A new measurement: counters, first timestamp, sample index, the
  // effective period and the sampling mask.
  void BeginMeasurement();
  vud::VudErr ComputeSampleField(uint8_t field, const cache::EcgCacheSample& sample, float* values,
                                 uint32_t& count);
  float GetSampleRawValue(int32_t code) const;
  void CheckSampleRate(uint64_t timestamp_ns);
  uint16_t CurrentRate(uint64_t timestamp_ns) const;

  Config config_;

 private:
  cache::SampleCache<cache::EcgCacheSample>* samples_ = nullptr;
  uint16_t sample_index_ = 0;
  // Set on the front end's worker, taken by the publisher.
  std::atomic<bool> fifo_overflow_{false};
  Fifo::EventDispatcher::Handle fifo_slot_ = Fifo::EventDispatcher::kNoSlot;
  bool fifo_slot_held_ = false;
  uint32_t published_ = 0;
  uint64_t first_timestamp_ns_ = 0;
  float previous_raw_ = 0.0f;
  float previous_filtered_ = 0.0f;
  int64_t effective_period_ns_ = 0;
  uint8_t sampling_mask_ = 0;
  AcLeadAmplitudeAccumulator accumulator_;
  bool first_batch_ = false;
  uint16_t min_rate_hz_ = 0;
  uint16_t max_rate_hz_ = 0;
  uint32_t low_rate_log_skip_ = 0;
  uint32_t high_rate_log_skip_ = 0;
};

}  // namespace ecg

namespace gen2::afe4510::ecg {

class SensorImpl : public ti::ecg::Sensor {
 public:
  vud::VudErr InitConfig() override;
  vud::VudErr OnResumeAfe() override;
  vud::VudErr ConfigureSampling() override;
  vud::VudErr GetAcLeadAmplitude(float& out) override;

 private:
  vud::VudErr EnableEcgRx();
  vud::VudErr ConfigureElectrodeBias();
  vud::VudErr ConfigureSaturationDetection();
};

}  // namespace gen2::afe4510::ecg

}  // namespace vek::sensors::afe::ti
