#include "vek/sensors/logging/blobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vek::sensors::logging {
namespace {

float Value(const float* values, size_t n, size_t i) { return i < n ? values[i] : 0.0f; }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

int32_t ToI32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

vud::VudErr VersionBlob::Push(uint64_t time_ns, const char* device, const char* target_hw,
                              const char* version) {
  RecordPacker r;
  const char* strings[3] = {device, target_hw, version};
  for (size_t k = 0; k < 3; ++k) {
    // Each string leaves room for the terminators of the ones after it.
    const size_t used = r.size();
    const size_t max_chars = 197 + k > used ? 197 + k - used : 0;
    r.PutString(strings[k] != nullptr ? strings[k] : "", max_chars);
  }
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr RotBlob::Push(uint64_t time_ns, const float* values, size_t n, float heading_accuracy) {
  RecordPacker r;
  for (size_t i = 0; i < 4; ++i) r.Put(Value(values, n, i));
  r.Put(heading_accuracy);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr AlsBlob::Push(uint64_t time_ns, const float* values, size_t n, uint8_t accuracy) {
  RecordPacker r;
  for (size_t i = 0; i < 8; ++i) r.Put(Value(values, n, i));
  r.Put(accuracy);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr HeatFluxBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  RecordPacker r;
  r.Put(uint8_t{2});
  r.Put(Value(values, n, 0));
  r.Put(Value(values, n, 1));
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr HrAlgoBlob::Push(uint64_t time_ns, const float* values, size_t n, uint8_t accuracy) {
  RecordPacker r;
  const float bpm = Value(values, n, 0);
  r.Put(static_cast<uint8_t>(bpm > 0.0f && bpm < 256.0f ? static_cast<uint32_t>(bpm) : 0));
  r.Put(accuracy);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr StepCounterBlob::Push(uint64_t time_ns, uint64_t steps) {
  RecordPacker r;
  r.Put(steps);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr ObdBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  RecordPacker r;
  r.Put(static_cast<int8_t>(ToI32(Value(values, n, 0))));
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr GsrBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  RecordPacker r;
  r.Put(static_cast<uint8_t>(kValues));
  for (size_t i = 0; i < kValues; ++i) r.Put(Value(values, n, i));
  return PushBlob(time_ns, r.data(), r.size());
}

void EcgBlob::InitDataIds(uint8_t enabled_fields) {
  uint8_t before = 0;
  for (size_t k = 0; k < kFields; ++k) {
    if ((enabled_fields >> k) & 1u) {
      source_[k] = before++;
    } else {
      source_[k] = kAbsent;
    }
  }
  enabled_count_ = before;
}

void EcgBlob::ClearDataIds() {
  std::fill(std::begin(source_), std::end(source_), kAbsent);
  enabled_count_ = 0;
}

vud::VudErr EcgBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  RecordPacker r;
  for (size_t k = 0; k < kFields; ++k) {
    r.Put(source_[k] != kAbsent && source_[k] < n ? values[source_[k]] : kNaN);
  }
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr BatteryMonitorBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  RecordPacker r;
  for (size_t i = 0; i < 3; ++i) r.Put(Value(values, n, i));
  r.Put(uint8_t{0});
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr ApUptimeBlob::Push(uint64_t time_ns, uint64_t ap_uptime_ns) {
  RecordPacker r;
  r.Put(ap_uptime_ns);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr SwimLapBlob::Push(uint64_t time_ns, const SwimLap& lap) {
  RecordPacker r;
  r.Put(lap.lap_start_unix_timestamp_sec);
  r.Put(lap.lap_duration_sec);
  r.Put(lap.stroke_count);
  r.Put(lap.stroke_type);
  r.Put(lap.algorithm_type);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr CedaMinuteRecordBlob::Push(uint64_t time_ns, const CedaMinuteRecord& m) {
  RecordPacker r;
  r.Put(m.eda_real_level_uS_times_100);
  r.Put(m.eda_imag_level_uS_times_100);
  r.Put(m.eda_real_slope_uS_times_100);
  r.Put(m.eda_imag_slope_uS_times_100);
  for (uint8_t b : {m.stress_sweat_intensity, m.scr_detection_count,
                    m.skin_temperature_range_invalid, m.movement_range_invalid,
                    m.ceda_range_invalid, m.leads_contact_counts, m.confidence, m.version}) {
    r.Put(b);
  }
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr ClcBlob::Push(uint64_t time_ns,
                          const afe::ti::clc::afe4xxx_pi_control_channel_state_s& s,
                          const afe::ti::clc::afe4xxx_pi_control_sample_s& c) {
  const uint8_t states =
      static_cast<uint8_t>((c.led_saturated ? 1u << 0 : 0u) | (c.ambient_saturated ? 1u << 2 : 0u) |
                           (s.ambient_offset != 0 ? 1u << 4 : 0u) | (s.use_offset ? 1u << 5 : 0u) |
                           (s.ambient_removed ? 1u << 6 : 0u));
  RecordPacker r;
  r.Put(s.channel_index);
  r.Put(c.dc);
  r.Put(c.filtered_dc_after);
  r.Put(states);
  r.Put(s.flags);
  r.Put(static_cast<int16_t>(static_cast<uint16_t>(s.offset & 0xFFFF)));
  r.Put(s.code);
  r.Put(c.ctr);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr TempBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  RecordPacker r;
  r.Put(Value(values, n, 0));
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr PpgConfigBlob::Push(uint64_t time_ns, const afe::ti::PpgConfig& config) {
  const afe::ti::PpgSettings& s = config.settings;
  const size_t channels =
      config.op.channel_contexts.has_value() ? config.op.channel_contexts->size() : 0;
  RecordPacker r;
  r.Put(static_cast<uint8_t>(config.phase_count));
  r.Put(config.led_count);
  r.Put(static_cast<uint8_t>(config.fifo_samples_per_frame & 0xFF));
  r.Put(s.period_factor);
  r.Put(s.led_current_range_ma);
  r.Put(static_cast<uint8_t>(s.enable_ambient_cancellation));
  r.Put(static_cast<uint8_t>(s.disable_deep_sleep));
  r.Put(static_cast<uint8_t>(s.enable_led_offdac));
  r.Put(s.ioffdac_led_range_na);
  r.Put(s.ioffdac_led_polarity);
  r.Put(static_cast<uint8_t>(s.use_ambient_dac_for_led));
  r.Put(s.ioffdac_ambient_range_na);
  r.Put(s.ioffdac_ambient_polarity);
  r.Put(static_cast<uint8_t>(s.pd_disconnect));
  r.Put(static_cast<uint8_t>(s.embed_analog_aacm_in_fifo));
  r.Put(static_cast<uint8_t>(s.dre_enabled));
  r.Put(s.dre_threshold);
  r.Put(s.dre_scale_factor);
  r.Put(s.reconvergence_threshold);
  r.Put(static_cast<uint16_t>(config.op.id.value_or(0xFFFF)));
  r.Put(static_cast<uint8_t>(std::min<size_t>(channels, 255)));
  r.Put(s.fifo_mode);
  r.Put(static_cast<uint8_t>(config.op.rev_major & 0xFF));
  r.Put(config.op.rev_minor);
  r.Put(static_cast<uint8_t>(config.op.rev_major >> 8));
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr PpgPhaseConfigBlob::Push(uint64_t time_ns, uint8_t p, const afe::ti::PhaseConfig& ph,
                                     const afe::ti::clc::ClcPhaseContext* clc) {
  RecordPacker r;
  r.Put(p);
  r.Put(ph.led_id);
  r.Put(static_cast<uint8_t>(ph.tags & 0xFF));
  r.Put(ph.phase_filter);
  r.Put(ph.adc_averages);
  r.Put(ph.led_current_ma);
  r.Put(ph.pulse_width_us);
  r.Put(ph.fifo_data_control);
  r.Put(clc != nullptr ? clc->target : -1);
  r.Put(clc != nullptr ? clc->low_threshold : -1);
  r.Put(clc != nullptr ? clc->high_threshold : -1);
  r.Put(clc != nullptr ? clc->raw_saturation_threshold : -1);
  r.Put(clc != nullptr ? clc->alpha : kNaN);
  r.Put(clc != nullptr ? clc->channel_key : uint8_t{0});
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr PpgPhaseTiaBlob::Push(uint64_t time_ns, uint8_t p, uint8_t t,
                                  const afe::ti::TiaPhaseConfig& tia) {
  RecordPacker r;
  r.Put(p);
  r.Put(t);
  r.Put(tia.fifo_sample_ids[1]);
  r.Put(static_cast<int32_t>(tia.rf_ohms));
  r.Put(tia.cf_pf);
  r.Put(tia.offset);
  r.Put(tia.pd_mask);
  r.Put(tia.digital_aacm_loop_index);
  r.Put(static_cast<uint8_t>(tia.fifo_sample_ids.size()));
  for (int16_t id : tia.fifo_sample_ids) r.Put(id);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr PpgLedConfigBlob::Push(uint64_t time_ns, uint8_t l, const afe::ti::LedConfig& led) {
  RecordPacker r;
  r.Put(l);
  r.Put(led.led_type);
  r.Put(led.tx_pin());
  r.Put(static_cast<uint8_t>(led.max_current_ma & 0xFF));
  r.Put(static_cast<uint8_t>(led.effective_max_current_ma & 0xFF));
  r.Put(static_cast<uint8_t>(led.phase_switch()));
  r.Put(static_cast<uint8_t>(led.enabled));
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr PpgChannelInfoBlob::Push(uint64_t time_ns, uint8_t c,
                                     const afe::ti::ops::ChannelContext& ch) {
  RecordPacker r;
  r.Put(c);
  r.Put(static_cast<uint8_t>(ch.led_type));
  r.Put(ch.channel_bits);
  r.Put(ch.ambient_phase_ids[0]);
  r.Put(ch.ambient_phase_ids[1]);
  r.Put(ch.phase_id);
  r.Put(ch.tia_id);
  r.Put(ch.ambient_step_mask);
  return PushBlob(time_ns, r.data(), r.size());
}

vud::VudErr PpgFifoBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  n = std::min(n, kMaxValues);
  size_t done = 0;
  do {
    const size_t count = std::min(n - done, kValuesPerRecord);
    RecordPacker r;
    r.Put(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) r.Put(ToI32(values[done + i]));
    const vud::VudErr err = PushBlob(time_ns, r.data(), r.size());
    if (err != vud::kErrNone) return err;
    done += count;
  } while (done < n);
  return vud::kErrNone;
}

vud::VudErr PpgFifoExtraDataBlob::Push(uint64_t time_ns, const float* values, size_t n) {
  n = std::min(n, PpgFifoBlob::kMaxValues);
  size_t done = 0;
  do {
    const size_t count = std::min(n - done, kValuesPerRecord);
    RecordPacker r;
    r.Put(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
      r.Put(static_cast<int16_t>(static_cast<uint16_t>(ToI32(values[done + i]) & 0xFFFF)));
    }
    const vud::VudErr err = PushBlob(time_ns, r.data(), r.size());
    if (err != vud::kErrNone) return err;
    done += count;
  } while (done < n);
  return vud::kErrNone;
}

vud::VudErr PpgControlBlob::Push(uint64_t time_ns, uint8_t phase_id,
                                 const afe::ti::PhaseConfig& phase) {
  RecordPacker r;
  r.Put(phase_id);
  r.Put(phase.led_current_ma);
  r.Put(static_cast<float>(phase.tia[0].rf_ohms));
  r.Put(static_cast<float>(phase.tia[0].offset));
  r.Put(phase.tia[0].cf_pf);
  r.Put(phase.adc_averages);
  return PushBlob(time_ns, r.data(), r.size());
}

}  // namespace vek::sensors::logging
