// Collects skin-response readings from the FIFO into records of eight values and publishes each
// record as one sample. OnResumeAfe turns the requested sample period into a FIFO period an eighth
// as long, describes the measuring step to the phase manager and sets the sampling; the AFE4510
// SensorImpl then adds the amplifier, electrode matrix and bias registers. HandleFifoSample fills
// a record borrowed from the sample cache and gives it back when full, and the cache publishes
// through the callback installed by SetSampleCache.
#define PW_LOG_MODULE_NAME "GSR"

#include "vek/sensors/afe/ti/gsr/gsr_sensor.h"

#include <algorithm>
#include <bit>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/afe/ti/ecg/ecg_sensor.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/prop_loader.h"

namespace vek::sensors::afe::ti {
namespace gsr {
namespace {

// One key of "gsr" with its loader and the wording of its failure log.
struct ConfigKey {
  const char* key;
  vud::VudErr (*load)(vud::VudRegistryNode*, const char*, Config&);
  // Selects the wording of the log message and has no effect on loading.
  bool matrix;
};

// Rows load from top to bottom and the first failure ends the load, so the fields of earlier rows
// keep their new values.
constexpr ConfigKey kConfigKeys[] = {
    {"ina_gain",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<float>(n, k, c.ina_gain);
     },
     false},
    {"switch_rate",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint8_t>(n, k, c.switch_rate);
     },
     false},
    {"adc_num_of_averages",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint8_t>(n, k, c.adc_num_of_averages);
     },
     false},
    {"pulse_width",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<float>(n, k, c.pulse_width_us);
     },
     false},
    {"convert_adc_to_mv",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredFlag(n, k, c.convert_adc_to_mv);
     },
     false},
    {"rbias_sw_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint32_t>(n, k, c.rbias_sw_matrix);
     },
     false},
    {"ecg_inp_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint8_t>(n, k, c.ecg_inp_matrix);
     },
     true},
    {"ecg_inm_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint8_t>(n, k, c.ecg_inm_matrix);
     },
     true},
    {"ecg_rld_matrix",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint8_t>(n, k, c.ecg_rld_matrix);
     },
     true},
    {"rbias",
     [](vud::VudRegistryNode* n, const char* k, Config& c) {
       return LoadRequiredProp<uint32_t>(n, k, c.rbias_ohm);
     },
     false},
};

}  // namespace

Sensor::Sensor() : ti::Sensor(SensorType::kGsr, kName, kFrameworkType, "gsr") {
  max_range = 2097151.0f;
  min_batching_latency_ns = kLatencyLimitNs;
  // A sample spans eight FIFO periods: the longest sample period is eight
  // times the longest FIFO period. (The shortest stays the FIFO's, which
  // the FIFO period is clamped to anyway.)
  max_delay_ns = kValuesPerSample * kMaxSamplingPeriodNs;
}

// Starts afresh with the new cache: a record from the old one must not be filled further or
// released into this one. The publisher captures `this`, so it must not be called after the sensor
// is gone.
void Sensor::SetSampleCache(cache::SampleCache<Sample>* samples) {
  samples_ = samples;
  record_ = nullptr;
  next_position_ = 0;
  if (samples_ != nullptr) samples_->SetPublisher([this](Sample& s) { return PublishSample(s); });
}

vud::VudErr Sensor::Init(vud::VudRegistryNode* node) {
  const vud::VudErr err = ti::Sensor::Init(node);
  if (err != vud::kErrNone) return err;
  // Without a device there is no cache, and HandleFifoSample then answers with kErrInvalidState.
  if (device() != nullptr) {
    SetSampleCache(&device()->GetCacheRegistry().GetSampleCache<SensorType::kGsr, Sample>());
  }
  return vud::kErrNone;
}

vud::VudErr Sensor::InitConfig() {
  vud::VudRegistryNode* own = node();
  if (own == nullptr) return vud::kErrInvalidState;
  for (const ConfigKey& entry : kConfigKeys) {
    const vud::VudErr err = entry.load(own, entry.key, config_);
    if (err == vud::kErrNone) continue;
    if (entry.matrix) {
      PW_LOG_ERROR("err %d: failed to load [%s]", static_cast<int>(err), entry.key);
    } else {
      PW_LOG_ERROR("err %d: Failed to load [%s]", static_cast<int>(err), entry.key);
    }
    return err;
  }
  return vud::kErrNone;
}

vud::VudErr Sensor::DispatchConfigEvent() {
  return ConfigEventManager<Config>::GetInstance().DispatchConfigEvent(config_);
}

// Base class first, then the period, the phase, the sampling and last the config event. A zero
// period is refused before the phase or the sampling is touched. The batch is raised to
// kLatencyLimitNs if the requested latency is shorter.
vud::VudErr Sensor::OnResumeAfe() {
  vud::VudErr err = ti::Sensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  const int64_t batch = std::max<int64_t>(latency_ns(), kLatencyLimitNs);
  // Eight readings make one sample, so the FIFO must run eight times as fast: a 400 ms sample
  // period asks for a reading every 50 ms.
  const int64_t period = GetEffectiveSamplingPeriodNs(period_ns() / kValuesPerSample);
  if (period == 0) {
    PW_LOG_ERROR("Got null GSR period");
    return vud::kErrInvalidArg;
  }
  PW_LOG_INFO("Adjusted period: %lld ns, max_latency: %lld ns", static_cast<long long>(period),
              static_cast<long long>(latency_ns()));

  // The EDA step: no LED, the configured averaging and pulse width.
  phase_ = PhaseConfig{};
  phase_.tia_count = 1;
  phase_.phase_filter = 0;
  phase_.adc_averages = config_.adc_num_of_averages;
  phase_.led_current_ma = 0.0f;
  phase_.pulse_width_us = config_.pulse_width_us;
  phase_.fifo_data_control = 1;
  phase_.tags = PhaseConfig::kTagGsr;
  phase_.steps = 0b0010;
  if (device() != nullptr) device()->GetPhaseManager().SetGsrPhaseConfig(phase_);

  // A record left half filled is filled again from its first reading.
  next_position_ = 0;
  err = SetSamplingConfig(period, batch, 1, 0);
  if (err != vud::kErrNone) return err;
  // Sent after the sampling has been accepted, so listeners do not hear of a setup that was
  // refused. A failure here is returned although the sampling stays set.
  if ((err = DispatchConfigEvent()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to dispatch config", static_cast<int>(err));
  }
  return err;
}

// The callback has no result to return, so errors end in the log and the next reading is handled
// as usual.
void Sensor::OnFifoSample(const FifoSample& sample) {
  const vud::VudErr err = HandleFifoSample(sample);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to handle GSR sample: %d", static_cast<int>(err));
}

// Keeps one reading per period and gathers eight of them in record_. Between calls next_position_
// stays in 0 to 7, and record_ is null until a reading needs it.
vud::VudErr Sensor::HandleFifoSample(const FifoSample& sample) {
  // A period run as several shorter frames gives a word each frame: one a
  // period, the first, is the reading (the others would put the readings
  // less than a period apart).
  if (sample.frame_in_period != 0) return vud::kErrNone;
  if (record_ == nullptr) {
    if (samples_ == nullptr) return vud::kErrInvalidState;
    const vud::VudErr err = samples_->AcquireSample(record_);
    if (err != vud::kErrNone) {
      // With the pointer null the next reading tries again; this one is lost, and next_position_
      // does not move.
      record_ = nullptr;
      return err;
    }
  }
  record_->values[next_position_++] = config_.convert_adc_to_mv
                                          ? ConvertAdcToMilliVolts(sample.value, config_.ina_gain)
                                          : static_cast<float>(sample.value);
  if (next_position_ < kValuesPerSample) return vud::kErrNone;
  next_position_ = 0;
  // The record carries the time of its eighth and last reading: with readings at 50, 100 and so on
  // up to 400 ms, it is stamped 400 ms.
  record_->timestamp_ns = sample.timestamp_ns;
  samples_->ReleaseSample(*record_);
  // After the release the record belongs to the cache again, so the next reading must acquire a
  // new one.
  record_ = nullptr;
  return vud::kErrNone;
}

vud::VudErr Sensor::PublishSample(Sample& sample) {
  return ProcessSampleEvent(sample.values.data(), kValuesPerSample, sample.timestamp_ns,
                            vud::kVudSampleAccuracyUnknown);
}

}  // namespace gsr

// --- AFE4510 ----------------------------------------------------------------------------

namespace gen2::afe4510::gsr {

namespace {
constexpr uint16_t kConfigModeSelReg = 0x0A;
constexpr uint32_t kRxLeadImpedanceBit = 1u << 21;
constexpr uint16_t kInaReg = 0xC8;
constexpr uint32_t kInaEdaBits = 0x000610;
constexpr uint16_t kBiasSwitchReg = 0xD4;
constexpr uint16_t kBiasReg = 0xD5;
constexpr uint16_t kMatrixReg = 0xDA;
}  // namespace

// The gain is looked up before the registers below are written, so an unsupported gain leaves them
// alone, though the base class has already set the phase and the sampling.
vud::VudErr SensorImpl::OnResumeAfe() {
  vud::VudErr err = ti::gsr::Sensor::OnResumeAfe();
  if (err != vud::kErrNone) return err;
  const ti::gsr::Config& c = config_;
  const ti::ecg::InaGain* gain = nullptr;
  for (const auto& g : ti::ecg::kInaGains) {
    // An exact float comparison: the configured gain must equal a table entry, as a value in
    // between is not rounded to a neighbour.
    if (g.gain == c.ina_gain) gain = &g;
  }
  if (gain == nullptr) {
    PW_LOG_ERROR("Failed to find INA gain %.3f", static_cast<double>(c.ina_gain));
    return vud::kErrInvalidArg;
  }
  if ((err = EnableEcgRxLeadImpedance()) != vud::kErrNone) return err;
  Io& io = *register_access();
  // One byte per matrix, with RLD lowest, then INM, then INP: 0x01, 0x02 and 0x04 pack to
  // 0x040201.
  const uint32_t matrix = c.ecg_rld_matrix | static_cast<uint32_t>(c.ecg_inm_matrix) << 8 |
                          static_cast<uint32_t>(c.ecg_inp_matrix) << 16;
  if ((err = WriteReg24(io, kMatrixReg, matrix)) != vud::kErrNone) return err;
  if ((err = WriteReg24(io, kInaReg, kInaEdaBits | gain->code)) != vud::kErrNone) return err;
  if ((err = ConfigureElectrodeBias()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to configure electrode bias", static_cast<int>(err));
  }
  return err;
}

vud::VudErr SensorImpl::EnableEcgRxLeadImpedance() {
  return UpdateReg24(*register_access(), kConfigModeSelReg, 0, kRxLeadImpedanceBit);
}

// Writes the switch matrix first, then looks up the bias resistor; a resistance that is not in the
// table fails with the switches already set.
vud::VudErr SensorImpl::ConfigureElectrodeBias() {
  Io& io = *register_access();
  vud::VudErr err = WriteReg24(io, kBiasSwitchReg, config_.rbias_sw_matrix & 0xFFFFFF);
  if (err != vud::kErrNone) return err;
  const auto* found =
      std::find(ti::gsr::kRBiasesOhm.begin(), ti::gsr::kRBiasesOhm.end(), config_.rbias_ohm);
  if (found == ti::gsr::kRBiasesOhm.end()) {
    PW_LOG_ERROR("Failed to find RBIAS %d", static_cast<int>(config_.rbias_ohm));
    return vud::kErrInvalidArg;
  }
  // The position in kRBiasesOhm is the chip's code, so the order of that table matters.
  const auto code = static_cast<uint32_t>(found - ti::gsr::kRBiasesOhm.begin());
  // log2 of the switch rate, less one, in three bits (a rate below 2 wraps
  // as the chip's field does).
  const uint32_t rate_log2 =
      config_.switch_rate == 0
          ? 0u
          : static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(config_.switch_rate)) - 1);
  // The resistor code goes in twice, at bits 0 and 4, beside the set bit 8 and the rate from bit
  // 9. Code 2 with rate 8 gives 0x002 | 0x020 | 0x100 | 0x400 = 0x522. A code above 15 would run
  // into the neighbouring field.
  const uint32_t value = code | code << 4 | 1u << 8 | ((rate_log2 - 1u) & 7u) << 9;
  return WriteReg24(io, kBiasReg, value);
}

}  // namespace gen2::afe4510::gsr
}  // namespace vek::sensors::afe::ti
