// Turns raw electrocardiogram codes from the FIFO into published samples made of the configured
// fields. OnFifoSample stores a code in the sample cache, whose publisher calls PublishSample to
// compute the fields in ascending order and watch the sample rate. The lead amplitude does not
// come through the FIFO, so a timer reads it from a register between batches and an accumulator
// queues it for the samples to claim. Resume resets the state of the run, writes the registers and
// announces the configuration. The chip-specific class at the end supplies the register layout and
// switches the receiver on last.
#define PW_LOG_MODULE_NAME "ECG"

#include "vek/sensors/afe/ti/ecg/ecg_sensor.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/base/small_utils.h"
#include "vek/sensors/afe/ti/acquisition_state.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {
namespace {

// A function-local static is built on the first call, so users of the group do not depend on the
// order in which static objects are initialised.
pw::metric::Group& EcgMetrics() {
  static pw::metric::Group group("ecg", true);
  return group;
}
pw::metric::Group& AmplitudeMetrics() {
  static pw::metric::Group group("ac_lead_ampl", true);
  return group;
}

VEK_AFE_COUNTER(EcgMetrics, high_sample_rate, "high_sample_rate");
VEK_AFE_COUNTER(EcgMetrics, low_sample_rate, "low_sample_rate");
VEK_AFE_COUNTER(EcgMetrics, fifo_process_errors, "fifo_process_errors");
VEK_AFE_COUNTER(AmplitudeMetrics, overreading, "overreading");
VEK_AFE_COUNTER(AmplitudeMetrics, full_queue, "full_queue");

constexpr uint8_t kFieldBits = 0x1F;
// After a logged warning the next 20 are silent, so a lasting deviation is logged once in 21
// samples while its counter goes up every time.
constexpr uint32_t kRateLogSkip = 20;

// Factor 1 means no decimation and is accepted whether or not the table lists it.
bool IsValidDecimation(uint8_t factor) {
  if (factor == 1) return true;
  for (uint8_t f : ecg::kEcgDecimationFactors) {
    if (f == factor) return true;
  }
  return false;
}

}  // namespace

namespace ecg {

// --- AC lead amplitude ------------------------------------------------------------------

vud::VudErr AcLeadAmplitudeAccumulator::Init(const refcount::reffed_ptr<vud::VudWorker>& worker) {
  // StartBatch passes worker_ to the timer, so a missing worker is refused here and not at the
  // first batch.
  if (!worker) {
    PW_LOG_ERROR("Got null worker");
    return vud::kErrInvalidValue;
  }
  worker_ = worker;
  return vud::kErrNone;
}

size_t AcLeadAmplitudeAccumulator::queued() const {
  vud::VudLockGuard lock(mutex_);
  return amplitudes_.size();
}

// Prepares for batches of n samples. The timer supplies n - 1 amplitudes and PopAmplitude reads
// the last one directly, so n = 8 means 7 timer reads and 1 direct read. An n above kMaxAmplitudes
// is refused with the queue already emptied, but expected_reads_ and started_ unchanged.
vud::VudErr AcLeadAmplitudeAccumulator::Start(uint8_t n) {
  vud::VudLockGuard lock(mutex_);
  amplitudes_.clear();
  if (n > kMaxAmplitudes) {
    PW_LOG_ERROR("Got too big ECG batch size: %d", n);
    return vud::kErrInvalidArg;
  }
  // A batch shorter than one ECG period has no reads between batches.
  expected_reads_ = n == 0 ? 0 : static_cast<uint8_t>(n - 1);
  PW_LOG_INFO("max_amplitudes_size=%d", expected_reads_);
  started_ = true;
  return vud::kErrNone;
}

// Runs once per FIFO batch: renews the allowance of one direct read and starts the timer that
// collects amplitudes until the next batch. With no reads expected it succeeds without a timer.
vud::VudErr AcLeadAmplitudeAccumulator::StartBatch(uint64_t period_ns) {
  {
    vud::VudLockGuard lock(mutex_);
    direct_reads_ = 0;
    if (expected_reads_ == 0) return vud::kErrNone;
  }
  // The lock has been released by now, so the timer is not added while holding the mutex that
  // OnReaderTimer needs.
  return vud::VudTimer::AddTimer(period_ns, vud::VudTimer::kPeriodic, worker_.get(),
                                 &AcLeadAmplitudeAccumulator::OnReaderTimerCallback, this,
                                 &reader_timer_);
}

// Takes one reading per timer period. A failed read queues nothing, and the periodic timer tries
// again one period later. The register is read before the lock is taken, so that PopAmplitude does
// not wait for the register access.
void AcLeadAmplitudeAccumulator::OnReaderTimer() {
  float amplitude = 0.0f;
  const vud::VudErr err = reader_ ? reader_(amplitude) : vud::kErrUnavailable;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to read AC lead amplitude: %d", static_cast<int>(err));
    return;
  }
  bool taken = false;
  bool full = false;
  {
    vud::VudLockGuard lock(mutex_);
    if (amplitudes_.size() < expected_reads_) {
      amplitudes_.push(amplitude);
      taken = true;
      // Noted under the lock and acted on after it: with expected_reads_ at 7, the seventh push
      // stops the timer.
      full = amplitudes_.size() == expected_reads_;
    }
  }
  if (full) CancelReaderTimer();
  if (taken) return;
  // Reached when the queue was already full. The new value is dropped and the queued ones stay in
  // order.
  full_queue.Increment();
  PW_LOG_ERROR("Getting too many ECG samples");
}

// Gives one amplitude per sample, oldest first. Once the queue is empty, the first call in a batch
// reads the register and later ones get 0.0 and count as overreading. With 3 values queued, calls
// 1 to 3 pop, call 4 reads and call 5 gets 0.0.
float AcLeadAmplitudeAccumulator::PopAmplitude() {
  {
    vud::VudLockGuard lock(mutex_);
    if (!amplitudes_.empty()) {
      const float value = amplitudes_.front();
      amplitudes_.pop();
      return value;
    }
    if (direct_reads_ > 0) {
      overreading.Increment();
      PW_LOG_ERROR("Overreading amplitude");
      return 0.0f;
    }
    // Counted before the read, so a failed read also uses up the allowance and is not repeated for
    // the next sample.
    ++direct_reads_;
  }
  float amplitude = 0.0f;
  const vud::VudErr err = reader_ ? reader_(amplitude) : vud::kErrUnavailable;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to read amplitude: %d", static_cast<int>(err));
    return 0.0f;
  }
  return amplitude;
}

void AcLeadAmplitudeAccumulator::CancelReaderTimer() {
  // The timer is null until a StartBatch has added one.
  if (reader_timer_) reader_timer_->Cancel();
}

// Queued values stay until the next Start clears them. While started_ is false, StartFifoBatch
// adds no timer.
void AcLeadAmplitudeAccumulator::Stop() {
  CancelReaderTimer();
  started_ = false;
}

// --- ECG sensor -------------------------------------------------------------------------

Sensor::Sensor()
    : ti::Sensor(SensorType::kEcg, kName, kFrameworkType, "ecg"),
      accumulator_([this](float& out) { return GetAcLeadAmplitude(out); }) {
  // 2097151 is 2^21 - 1, the largest signed 22-bit value. The minimum delay of 1000000 ns is 1 ms,
  // or 1000 samples a second.
  max_range = 2097151.0f;
  min_delay_ns = 1000000;
}

// The publisher is the way back from the cache: records filled by OnFifoSample return through it
// to PublishSample. It captures this, so the cache must not publish once the sensor is gone. With
// a null cache, OnFifoSample drops its samples.
void Sensor::SetSampleCache(cache::SampleCache<cache::EcgCacheSample>* samples) {
  samples_ = samples;
  if (samples_ != nullptr) {
    samples_->SetPublisher([this](cache::EcgCacheSample& s) { return PublishSample(s); });
  }
}

// The base class goes first because device() and worker() are used after it. Without a device this
// method sets no sample cache.
vud::VudErr Sensor::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = ti::Sensor::Init(node);
  if (err != vud::kErrNone) return err;
  if (device() != nullptr) {
    SetSampleCache(
        &device()->GetCacheRegistry().GetSampleCache<SensorType::kEcg, cache::EcgCacheSample>());
  }
  err = accumulator_.Init(refcount::reffed_ptr<vud::VudWorker>(worker(), refcount::kAddRef));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to init AC lead amplitude accumulator", static_cast<int>(err));
  }
  return err;
}

// Loads required properties from two tables straight into config_. The first failure returns and
// leaves the properties before it stored. The lambdas capture nothing, which is what lets them
// convert to the plain function pointers in the tables.
vud::VudErr Sensor::InitConfig() {
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return vud::kErrInvalidState;
  struct {
    const char* key;
    vud::VudErr (*load)(vud::VudRegistryNode*, const char*, Config&);
  } const first[] = {
      {"ina_gain", [](vud::VudRegistryNode* n, const char* k,
                      Config& c) { return LoadRequiredProp<float>(n, k, c.ina_gain); }},
      {"decimation_factor",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         return LoadRequiredProp<uint8_t>(n, k, c.decimation_factor);
       }},
      {"short_input_leads",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         return LoadRequiredProp<uint8_t>(n, k, c.short_input_leads);
       }},
      {"rld_as_ugb", [](vud::VudRegistryNode* n, const char* k,
                        Config& c) { return LoadRequiredProp<uint8_t>(n, k, c.rld_as_ugb); }},
      {"field_mask",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         // Read into a local so that bits above the five field bits are cut before the mask is
         // stored: 0xFF becomes 0x1F.
         uint8_t mask = 0;
         const vud::VudErr err = LoadRequiredProp<uint8_t>(n, k, mask);
         if (err == vud::kErrNone) c.field_mask = mask & kFieldBits;
         return err;
       }},
      {"convert_adc_to_mv", [](vud::VudRegistryNode* n, const char* k,
                               Config& c) { return LoadRequiredFlag(n, k, c.convert_adc_to_mv); }},
  };
  for (const auto& entry : first) {
    const vud::VudErr err = entry.load(own, entry.key, config_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load [%s]", static_cast<int>(err), entry.key);
      return err;
    }
  }
  // ConfigureSampling derives a register field from the factor's trailing zero bits and does not
  // check it again, so a bad factor has to be refused here.
  if (!IsValidDecimation(config_.decimation_factor)) {
    PW_LOG_ERROR("Got invalid decimation factor: %d", config_.decimation_factor);
    return vud::kErrInvalidValue;
  }
  struct {
    const char* key;
    vud::VudErr (*load)(vud::VudRegistryNode*, const char*, Config&);
  } const second[] = {
      {"hpf_reset_pw", [](vud::VudRegistryNode* n, const char* k,
                          Config& c) { return LoadRequiredProp<uint16_t>(n, k, c.hpf_reset_pw); }},
      {"rbias_sw_matrix",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         return LoadRequiredProp<uint32_t>(n, k, c.rbias_sw_matrix);
       }},
      {"ecg_inp_matrix",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         return LoadRequiredProp<uint8_t>(n, k, c.ecg_inp_matrix);
       }},
      {"ecg_inm_matrix",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         return LoadRequiredProp<uint8_t>(n, k, c.ecg_inm_matrix);
       }},
      {"ecg_rld_matrix",
       [](vud::VudRegistryNode* n, const char* k, Config& c) {
         return LoadRequiredProp<uint8_t>(n, k, c.ecg_rld_matrix);
       }},
  };
  for (const auto& entry : second) {
    const vud::VudErr err = entry.load(own, entry.key, config_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), entry.key);
      return err;
    }
  }
  return vud::kErrNone;
}

// The overflow flag is cleared before the slot is registered; clearing it afterwards could erase
// an overflow that had just been reported.
vud::VudErr Sensor::StartSampling() {
  fifo_overflow_.store(false);
  if (device() != nullptr) {
    fifo_slot_ = device()->GetFifo().event_dispatcher().RegisterSlot(
        [this](Fifo::Event e) { OnFifoEvent(e); });
    // Without a slot an overflow would go unmarked in the data, so sampling does not start.
    if (fifo_slot_ == Fifo::EventDispatcher::kNoSlot) {
      PW_LOG_ERROR("Failed to register FIFO event slot");
      return vud::kErrInvalidArg;
    }
    fifo_slot_held_ = true;
  }
  return ti::Sensor::StartSampling();
}

// The slot's callback captures this, so it is removed before the base class stops. If no slot is
// held, the dispatcher is left alone.
vud::VudErr Sensor::StopSampling() {
  if (fifo_slot_held_ && device() != nullptr) {
    device()->GetFifo().event_dispatcher().UnregisterSlot(fifo_slot_);
  }
  fifo_slot_held_ = false;
  fifo_slot_ = Fifo::EventDispatcher::kNoSlot;
  return ti::Sensor::StopSampling();
}

// Only raises a flag, which the next attribute value reports and clears. Several overflows before
// that value merge into one.
void Sensor::OnFifoEvent(Fifo::Event event) {
  if (event == Fifo::Event::kOverflow) fifo_overflow_.store(true);
}

// While FIFO samples are ignored, the idle period replaces whatever period the caller passes.
int64_t Sensor::GetEffectiveSamplingPeriodNs(int64_t period) const {
  if (ignore_fifo_samples()) return kIdlePeriodNs;
  return ti::Sensor::GetEffectiveSamplingPeriodNs(period);
}

// Locked only when FIFO samples are in use, a period is set, a device is attached and its active
// acquisition state includes ECG.
bool Sensor::IsConfigLocked() const {
  if (ignore_fifo_samples() || period_ns() < 1 || device() == nullptr) return false;
  return (device()->GetActiveAcquisitionState().effective_sensors() &
          SensorBit(SensorType::kEcg)) != 0;
}

// A field adds one value to the published vector, so the size is the number of set bits: mask 0x13
// gives 3.
uint32_t Sensor::GetDataVectorSize() {
  return static_cast<uint32_t>(
      std::popcount(static_cast<unsigned>(config_.field_mask & kFieldBits)));
}

vud::VudErr Sensor::DispatchConfigEvent() {
  return ConfigEventManager<Config>::GetInstance().DispatchConfigEvent(config_);
}

// BeginMeasurement must come first because it sets effective_period_ns_ and sampling_mask_, which
// the steps below use. Registers are written before the configuration is dispatched, so listeners
// hear of settings that have been applied. Any failing step, the dispatch included, fails the
// resume.
vud::VudErr Sensor::OnResumeAfe() {
  vud::VudErr err = ti::Sensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  BeginMeasurement();
  if ((err = ConfigureSampling()) != vud::kErrNone) return err;
  PW_LOG_INFO("Field masks: sampling(0x%lX), publishing(0x%lX)",
              static_cast<unsigned long>(sampling_mask_),
              static_cast<unsigned long>(config_.field_mask));
  const bool amplitude = (sampling_mask_ & (1u << EcgSample::kAcLeadAmplitude)) != 0;
  // With amplitudes on, the requested latency is ignored: a longer batch needs more queued
  // amplitudes, and the accumulator refuses more than kMaxAmplitudes. Otherwise the latency is
  // used, but not below kLatencyLimitNs.
  const int64_t batch =
      amplitude ? kLatencyLimitNs
                : std::max<int64_t>(static_cast<int64_t>(latency_ns()), kLatencyLimitNs);
  err = SetSamplingConfig(effective_period_ns_, batch, 1, config_.decimation_factor);
  if (err != vud::kErrNone) return err;
  if ((err = DispatchConfigEvent()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to dispatch config", static_cast<int>(err));
  }
  return err;
}

// Starts a new run. The field mask is copied, so the fields computed during the run do not follow
// later changes to config_.
void Sensor::BeginMeasurement() {
  first_timestamp_ns_ = 0;
  first_batch_ = false;
  published_ = 0;
  sample_index_ = 0;
  effective_period_ns_ = GetEffectiveSamplingPeriodNs(period_ns());
  // A zero period would divide by zero two steps below, so it halts here with a clear cause.
  PW_CHECK_INT_NE(effective_period_ns_, 0);
  sampling_mask_ = config_.field_mask & kFieldBits;
  const uint16_t rate = static_cast<uint16_t>(1000000000 / effective_period_ns_);
  // The limits lie 2 percent either side of the nominal rate and are cut to whole hertz: a 3 ms
  // period gives 333 Hz with limits of 326 and 339.
  min_rate_hz_ = static_cast<uint16_t>(static_cast<float>(rate) * 0.98f);
  max_rate_hz_ = static_cast<uint16_t>(static_cast<float>(rate) * 1.02f);
}

// If the base class fails to pause, the accumulator keeps running. A rate needs at least two
// published samples, so shorter runs log none.
vud::VudErr Sensor::OnPauseAfe() {
  const vud::VudErr err = ti::Sensor::OnPauseAfe();
  if (err != vud::kErrNone) return err;
  if (published_ >= 2 && last_sample_valid()) {
    PW_LOG_INFO("Got sample rate %dHz", CurrentRate(last_sample().timestamp_ns));
  }
  accumulator_.Stop();
  return vud::kErrNone;
}

vud::VudErr Sensor::StartFifoBatch() {
  vud::VudErr err = ti::Sensor::StartFifoBatch();
  if (err != vud::kErrNone) return err;
  // Stays true until a sample has been published. Such a batch has no amplitudes collected before
  // it, so ComputeSampleField reports 0 for them.
  first_batch_ = published_ == 0;
  if ((sampling_mask_ & (1u << EcgSample::kAcLeadAmplitude)) == 0) return vud::kErrNone;
  if (first_batch_ && !ignore_fifo_samples()) {
    const uint64_t batch_period = device() != nullptr ? device()->GetFifo().batch_period_ns() : 0;
    // Whole samples per batch: 40 ms at a 4 ms period gives 10, for which the accumulator plans 9
    // timer reads. An unknown batch period gives 0.
    const uint64_t n =
        effective_period_ns_ > 0 ? batch_period / static_cast<uint64_t>(effective_period_ns_) : 0;
    // A count past 255 must not wrap into a small, accepted one.
    err = accumulator_.Start(n > 255 ? 255 : static_cast<uint8_t>(n));
    if (err != vud::kErrNone) return err;
  }
  // Start is skipped while FIFO samples are ignored, and then no timer is wanted either.
  if (accumulator_.started())
    return accumulator_.StartBatch(static_cast<uint64_t>(effective_period_ns_));
  return vud::kErrNone;
}

// If there is no cache or no record can be acquired, the sample is counted as an error and
// dropped. ReleaseSample gives the record back to the cache, so it must not be touched afterwards.
void Sensor::OnFifoSample(const FifoSample& sample) {
  vud::VudErr err = samples_ != nullptr ? vud::kErrNone : vud::kErrInvalidState;
  cache::EcgCacheSample* record = nullptr;
  if (err == vud::kErrNone) err = samples_->AcquireSample(record);
  if (err != vud::kErrNone) {
    fifo_process_errors.Increment();
    PW_LOG_ERROR("Failed to process ECG sample: %d", static_cast<int>(err));
    return;
  }
  record->timestamp_ns = sample.timestamp_ns;
  record->value = sample.value;
  samples_->ReleaseSample(*record);
}

float Sensor::GetSampleRawValue(int32_t code) const {
  return config_.convert_adc_to_mv ? ConvertAdcToMilliVolts(code, config_.ina_gain)
                                   : static_cast<float>(code);
}

// Appends one value to values and advances count. Some fields change state as they are computed
// (filter history, overflow flag, amplitude queue), so a field must be computed once per sample
// and in sample order.
vud::VudErr Sensor::ComputeSampleField(uint8_t field, const cache::EcgCacheSample& sample,
                                       float* values, uint32_t& count) {
  switch (field) {
    case EcgSample::kAdc:
      values[count++] = GetSampleRawValue(sample.value);
      return vud::kErrNone;
    case EcgSample::kFilteredAdc: {
      const float x = GetSampleRawValue(sample.value);
      // First-order high-pass filter that removes the constant offset. From a zero history, a step
      // to 100 gives about 99.5, then 98.5, and decays towards zero while the input stays at 100.
      const float y = 0.994998574f * x - 0.995f * previous_raw_ + 0.99f * previous_filtered_;
      previous_raw_ = x;
      previous_filtered_ = y;
      values[count++] = y;
      return vud::kErrNone;
    }
    case EcgSample::kAttributeBits: {
      // Bit 16 marks an overflow, and the exchange clears the flag so that it is reported once.
      // The result is published as a number, not as a bit pattern: index 5 with an overflow
      // becomes 65541.0.
      const uint32_t bits =
          static_cast<uint32_t>(sample_index_) | (fifo_overflow_.exchange(false) ? 1u << 16 : 0u);
      values[count++] = static_cast<float>(bits);
      return vud::kErrNone;
    }
    case EcgSample::kAcLeadAmplitude: {
      // The amplitude is popped even when it is not published, which keeps the queue in step with
      // the samples.
      const float amplitude = first_batch_ ? 0.0f : accumulator_.PopAmplitude();
      if ((config_.field_mask & (1u << EcgSample::kAcLeadAmplitude)) != 0)
        values[count++] = amplitude;
      return vud::kErrNone;
    }
    case EcgSample::kChecksum: {
      // The checksum covers the values appended so far, so fields computed after it are not
      // protected. Each float is laid out with its high byte first, whatever the processor's byte
      // order: 1.0 becomes 3F 80 00 00.
      uint8_t bytes[4 * EcgSample::kMaxFields];
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, &values[i], sizeof(word));
        for (int b = 0; b < 4; ++b)
          bytes[4 * i + static_cast<uint32_t>(b)] = static_cast<uint8_t>(word >> (24 - 8 * b));
      }
      values[count] = static_cast<float>(base::crc8::Crc8ComputeBuffer(bytes, 4 * count));
      ++count;
      return vud::kErrNone;
    }
    // A selected bit without a case makes PublishSample give up the whole sample.
    default:
      PW_LOG_ERROR("Got unexpect field id %d", field);
      return vud::kErrInvalidValue;
  }
}

// Average rate since the first sample. N samples span N - 1 intervals, so 101 samples over 0.2 s
// give 500 Hz. Too few samples or a timestamp that has not advanced give 0, which also avoids a
// division by zero.
uint16_t Sensor::CurrentRate(uint64_t timestamp_ns) const {
  if (published_ < 2 || timestamp_ns <= first_timestamp_ns_) return 0;
  return static_cast<uint16_t>(static_cast<uint64_t>(published_ - 1) * 1000000000ull /
                               (timestamp_ns - first_timestamp_ns_));
}

// Judges the average over the run and not the latest interval, so one late sample weighs less the
// longer the run lasts. The counters and log skips for low and high rates are separate, so one
// kind does not silence the other.
void Sensor::CheckSampleRate(uint64_t timestamp_ns) {
  if (published_ < 2) return;
  const uint16_t rate = CurrentRate(timestamp_ns);
  if (rate < min_rate_hz_) {
    low_sample_rate.Increment();
    if (low_rate_log_skip_ == 0) {
      PW_LOG_WARN("Low sample rate %dHz at sample %d", rate, static_cast<int>(published_));
      low_rate_log_skip_ = kRateLogSkip;
    } else {
      --low_rate_log_skip_;
    }
  } else if (rate > max_rate_hz_) {
    high_sample_rate.Increment();
    if (high_rate_log_skip_ == 0) {
      PW_LOG_WARN("High sample rate %dHz at sample %d", rate, static_cast<int>(published_));
      high_rate_log_skip_ = kRateLogSkip;
    } else {
      --high_rate_log_skip_;
    }
  }
}

// Called by the cache's publisher. A field that fails ends the sample before the counters move, so
// it takes no index and does not enter the rate.
vud::VudErr Sensor::PublishSample(cache::EcgCacheSample& sample) {
  float values[EcgSample::kMaxFields];
  uint32_t count = 0;
  for (uint8_t field = 0; field < EcgSample::kMaxFields; ++field) {
    if ((sampling_mask_ & (1u << field)) == 0) continue;
    const vud::VudErr err = ComputeSampleField(field, sample, values, count);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to process field %d", static_cast<int>(err), field);
      return err;
    }
  }
  ++sample_index_;
  // Set before published_ goes up, since zero is what identifies the first sample. CheckSampleRate
  // runs after the increment because its interval count includes this sample.
  if (published_ == 0) first_timestamp_ns_ = sample.timestamp_ns;
  ++published_;
  CheckSampleRate(sample.timestamp_ns);
  return ProcessSampleEvent(values, count, sample.timestamp_ns, vud::kVudSampleAccuracyUnknown);
}

}  // namespace ecg

// --- AFE4510 ----------------------------------------------------------------------------

namespace gen2::afe4510::ecg {

namespace {
constexpr uint16_t kConfigModeSelReg = 0x0A;
constexpr uint16_t kInaReg = 0xC8;
constexpr uint16_t kDecimationReg = 0xC9;
constexpr uint16_t kBiasReg = 0xD4;
constexpr uint16_t kMatrixReg = 0xDA;
constexpr uint16_t kSaturationReg = 0xFC;
constexpr uint16_t kHpfResetReg = 0xFD;
constexpr uint16_t kAcLeadAmplitudeReg = 0xB6;
}  // namespace

// The base class has already refused a missing node, so own can be used directly. The three
// switches added here are optional and default to false.
vud::VudErr SensorImpl::InitConfig() {
  vud::VudErr err = ti::ecg::Sensor::InitConfig();
  if (err != vud::kErrNone) return err;
  vud::VudRegistryNode* own = node();
  for (auto [key, out] :
       {std::pair<const char*, bool*>{"disable_chop_ina", &config_.disable_chop_ina},
        {"rld_disconnect", &config_.rld_disconnect},
        {"rld_filter_bypass", &config_.rld_filter_bypass}}) {
    if ((err = LoadOptionalEnumProp<bool>(own, key, *out, false)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), key);
      return err;
    }
  }
  return vud::kErrNone;
}

// The receiver is enabled last, by bit 23 of its register, after the base class has written gain,
// decimation, matrix and bias.
vud::VudErr SensorImpl::OnResumeAfe() {
  const vud::VudErr err = ti::ecg::Sensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  return EnableEcgRx();
}

vud::VudErr SensorImpl::EnableEcgRx() {
  return UpdateReg24(*register_access(), kConfigModeSelReg, 0, 1u << 23);
}

// The reader behind the accumulator, used by both its timer and its direct read. A float holds any
// 24-bit integer exactly, so the conversion loses nothing. On failure out is unchanged.
vud::VudErr SensorImpl::GetAcLeadAmplitude(float& out) {
  uint32_t value = 0;
  const vud::VudErr err = ReadReg24(*register_access(), kAcLeadAmplitudeReg, value);
  if (err != vud::kErrNone) return err;
  out = static_cast<float>(value & 0xFFFFFF);
  return vud::kErrNone;
}

vud::VudErr SensorImpl::ConfigureSampling() {
  const ti::ecg::Config& c = config_;
  const ti::ecg::InaGain* gain = nullptr;
  // The comparison is exact, so the configured gain must equal a table entry and not merely come
  // close to it.
  for (const auto& g : ti::ecg::kInaGains) {
    if (g.gain == c.ina_gain) gain = &g;
  }
  if (gain == nullptr) {
    PW_LOG_ERROR("Failed to find INA gain %.3f", static_cast<double>(c.ina_gain));
    return vud::kErrInvalidArg;
  }
  Io& io = *register_access();
  // The gain code fills bits 0 to 2, the chop switch bit 4, and bit 7 is forced on. The lowest bit
  // of short_input_leads goes to bit 5, and the whole value is placed from bit 6 up. Code 2 with
  // short_input_leads at 1 gives 0xE2.
  const uint32_t ina =
      ((gain->code & 7u) | (c.disable_chop_ina ? 1u : 0u) << 4 | (c.short_input_leads & 1u) << 5 |
       static_cast<uint32_t>(c.short_input_leads) << 6 | 0x80u) &
      0xFFu;
  vud::VudErr err = WriteReg24(io, kInaReg, ina);
  if (err != vud::kErrNone) return err;
  uint32_t decimation = 0;
  // The field from bit 10 holds log2 of the factor minus one, with bit 9 set beside it: 2 gives
  // 0x200, 4 gives 0x600 and 8 gives 0xA00. Factor 1 leaves these bits at zero.
  if (c.decimation_factor >= 2) {
    const uint32_t log2 =
        static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(c.decimation_factor)));
    decimation = 0x200u | ((log2 - 1) & 7u) << 10;
  }
  decimation |= (c.rld_as_ugb & 1u) << 18 | (c.rld_disconnect ? 1u : 0u) << 19 |
                (c.rld_filter_bypass ? 1u : 0u) << 20;
  if ((err = WriteReg24(io, kDecimationReg, decimation)) != vud::kErrNone) return err;
  // One byte per matrix, with the positive input on top: inp 0x12, inm 0x34 and rld 0x56 give
  // 0x123456.
  const uint32_t matrix = c.ecg_rld_matrix | static_cast<uint32_t>(c.ecg_inm_matrix) << 8 |
                          static_cast<uint32_t>(c.ecg_inp_matrix) << 16;
  if ((err = WriteReg24(io, kMatrixReg, matrix)) != vud::kErrNone) return err;
  if ((err = ConfigureElectrodeBias()) != vud::kErrNone) return err;
  return ConfigureSaturationDetection();
}

// The property is 32 bits wide and the register 24, so the top byte is dropped.
vud::VudErr SensorImpl::ConfigureElectrodeBias() {
  const vud::VudErr err =
      WriteReg24(*register_access(), kBiasReg, config_.rbias_sw_matrix & 0xFFFFFF);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: failed to config ECG input bias", static_cast<int>(err));
  return err;
}

vud::VudErr SensorImpl::ConfigureSaturationDetection() {
  Io& io = *register_access();
  uint32_t value = 0;
  vud::VudErr err = ReadReg24(io, kSaturationReg, value);
  // Keeps bits 0 to 12 and 22 to 23 and replaces those between with a fixed pattern: 0xFFFFFF
  // becomes 0xF11FFF.
  if (err == vud::kErrNone) err = WriteReg24(io, kSaturationReg, (value & 0xC01FFF) | 0x310000);
  // The pulse width has 10 bits, so 1023 is the largest value that survives and 1024 would be
  // written as 0. A width of 5 gives 0x2405.
  if (err == vud::kErrNone)
    err = WriteReg24(io, kHpfResetReg, (config_.hpf_reset_pw & 0x3FFu) | 0x2400u);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: failed to config saturation detection", static_cast<int>(err));
  return err;
}

}  // namespace gen2::afe4510::ecg
}  // namespace vek::sensors::afe::ti
