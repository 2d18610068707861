#pragma once

// The record types of the raw-data loggers and the blobs that write them.
// Sample values are given in the order their sensor publishes them; a value
// the sample lacks is written as 0.

#include <cstddef>
#include <cstdint>

#include "vek/sensors/afe/ti/clc/afe4xxx_pi_control.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/ppg_types.h"
#include "vek/sensors/logging/rdl_blob.h"

namespace vek::sensors::logging {

using rdl::CustomFieldDefine;
using rdl::CustomTypeDefine;

// A blob over the schema `kType` whose record is the first `kCount` sample
// values as floats.
template <const CustomTypeDefine& kType, size_t kCount>
class FloatValuesBlob : public CustomRdlBlob {
 public:
  explicit FloatValuesBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, kType) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n) {
    RecordPacker r;
    for (size_t i = 0; i < kCount; ++i) r.Put(i < n ? values[i] : 0.0f);
    return PushBlob(time_ns, r.data(), r.size());
  }
};

namespace schemas {
inline constexpr CustomFieldDefine kVersionFields[] = {
    {'S', "device"}, {'S', "target_hw"}, {'S', "fw_version"}};
inline constexpr CustomTypeDefine kVersion = {"version", kVersionFields, 3};
inline constexpr CustomFieldDefine kAccelFields[] = {
    {'f', "x_mps2"}, {'f', "y_mps2"}, {'f', "z_mps2"}};
inline constexpr CustomTypeDefine kAccel = {"accel", kAccelFields, 3};
inline constexpr CustomTypeDefine kHighGAccel = {"highg_accel", kAccelFields, 3};
inline constexpr CustomFieldDefine kXyzFields[] = {{'f', "x"}, {'f', "y"}, {'f', "z"}};
inline constexpr CustomTypeDefine kGyro = {"gyro", kXyzFields, 3};
inline constexpr CustomTypeDefine kMag = {"mag", kXyzFields, 3};
inline constexpr CustomTypeDefine kGravity = {"gravity", kXyzFields, 3};
inline constexpr CustomTypeDefine kLinearAccel = {"linear_accel", kXyzFields, 3};
inline constexpr CustomFieldDefine kRotFields[] = {
    {'f', "x"}, {'f', "y"}, {'f', "z"}, {'f', "w"}, {'f', "heading_accuracy"}};
inline constexpr CustomTypeDefine kRot = {"rot", kRotFields, 5};
inline constexpr CustomTypeDefine kGameRot = {"game_rot", kRotFields, 4};
inline constexpr CustomFieldDefine kPressureFields[] = {{'f', "pressure"}};
inline constexpr CustomTypeDefine kPressure = {"pressure", kPressureFields, 1};
inline constexpr CustomFieldDefine kStatusFields[] = {{'f', "status"}};
inline constexpr CustomTypeDefine kEcgLeadDetector = {"ecg_lead_detector", kStatusFields, 1};
inline constexpr CustomFieldDefine kAlsFields[] = {
    {'f', "lux_cct"}, {'f', "clear"}, {'f', "red"},      {'f', "green"},   {'f', "blue"},
    {'f', "ir"},      {'f', "gain"},  {'f', "itime_ns"}, {'B', "accuracy"}};
inline constexpr CustomTypeDefine kAls = {"als", kAlsFields, 9};
inline constexpr CustomFieldDefine kHeatFluxFields[] = {{'R', "temp_count"}, {'f', "temp_values"}};
inline constexpr CustomTypeDefine kHeatFlux = {"heat_flux", kHeatFluxFields, 2};
inline constexpr CustomFieldDefine kHrFields[] = {{'B', "bpm"}, {'B', "confidence"}};
inline constexpr CustomTypeDefine kHrAlgo = {"hr_algo", kHrFields, 2};
inline constexpr CustomFieldDefine kStepFields[] = {{'Q', "steps"}};
inline constexpr CustomTypeDefine kStepCounterAlgo = {"step_counter_algo", kStepFields, 1};
inline constexpr CustomFieldDefine kCedaFields[] = {{'f', "data_i"}, {'f', "data_q"}};
inline constexpr CustomTypeDefine kCeda = {"ceda", kCedaFields, 2};
inline constexpr CustomFieldDefine kObdFields[] = {{'b', "decision"}};
inline constexpr CustomTypeDefine kObdAlgo = {"obd_algo", kObdFields, 1};
inline constexpr CustomFieldDefine kGsrFields[] = {{'R', "adc_count"}, {'f', "adc_values"}};
inline constexpr CustomTypeDefine kGsr = {"gsr", kGsrFields, 2};
inline constexpr CustomFieldDefine kEcgFields[] = {{'f', "adc_value"},
                                                   {'f', "filtered_adc_value"},
                                                   {'f', "attribute_bits"},
                                                   {'f', "ac_lead_amplitude"},
                                                   {'f', "checksum"}};
inline constexpr CustomTypeDefine kEcg = {"ecg", kEcgFields, 5};
inline constexpr CustomFieldDefine kBatteryFields[] = {
    {'f', "voltage_v"}, {'f', "current_ma"}, {'f', "temp_deg_c"}, {'B', "pmic_mode"}};
inline constexpr CustomTypeDefine kBatteryMonitor = {"battery_monitor", kBatteryFields, 4};
inline constexpr CustomFieldDefine kFusedTempFields[] = {{'f', "temp_deg_c"}, {'B', "accuracy"}};
inline constexpr CustomTypeDefine kFusedSkinTemp = {"fused_skin_temp", kFusedTempFields, 2};
inline constexpr CustomTypeDefine kFusedAmbTemp = {"fused_amb_temp", kFusedTempFields, 2};
inline constexpr CustomFieldDefine kOdpmMcuFields[] = {
    {'f', "mcu_mw"}, {'f', "lte1_mw"}, {'f', "bt_mw"}, {'f', "lte2_mw"}};
inline constexpr CustomTypeDefine kOdpmMcu = {"odpm_mcu", kOdpmMcuFields, 4};
inline constexpr CustomFieldDefine kOdpmSocFields[] = {
    {'f', "soc1_mw"}, {'f', "soc2_mw"}, {'f', "soc_gps_mw"}, {'f', "lte3_mw"}};
inline constexpr CustomTypeDefine kOdpmSoc = {"odpm_soc", kOdpmSocFields, 4};
inline constexpr CustomFieldDefine kApPowerFields[] = {{'f', "ap_wakes_per_min_percentage"}};
inline constexpr CustomTypeDefine kApPowerState = {"ap_power_state", kApPowerFields, 1};
inline constexpr CustomFieldDefine kApUptimeFields[] = {{'Q', "ap_uptime"}};
inline constexpr CustomTypeDefine kApUptime = {"ap_uptime", kApUptimeFields, 1};
inline constexpr CustomFieldDefine kSwimLapFields[] = {{'L', "lap_start_unix_timestamp_sec"},
                                                       {'H', "lap_duration_sec"},
                                                       {'B', "stroke_count"},
                                                       {'B', "stroke_type"},
                                                       {'B', "algorithm_type"}};
inline constexpr CustomTypeDefine kSwimLap = {"swim_lap", kSwimLapFields, 5};
inline constexpr CustomFieldDefine kCedaMinuteFields[] = {{'h', "eda_real_level_uS_times_100"},
                                                          {'h', "eda_imag_level_uS_times_100"},
                                                          {'h', "eda_real_slope_uS_times_100"},
                                                          {'h', "eda_imag_slope_uS_times_100"},
                                                          {'B', "stress_sweat_intensity"},
                                                          {'B', "scr_detection_count"},
                                                          {'B', "skin_temperature_range_invalid"},
                                                          {'B', "movement_range_invalid"},
                                                          {'B', "ceda_range_invalid"},
                                                          {'B', "leads_contact_counts"},
                                                          {'B', "confidence"},
                                                          {'B', "version"}};
inline constexpr CustomTypeDefine kCedaMinuteRecord = {"ceda_minute_record", kCedaMinuteFields, 12};
inline constexpr CustomFieldDefine kClcFields[] = {
    {'B', "channel_index"}, {'l', "ppg_adc"},   {'l', "ppg_ema"},     {'B', "states"},
    {'B', "enables"},       {'h', "offset_na"}, {'B', "current_dac"}, {'l', "ctr_na_per_ma"}};
inline constexpr CustomTypeDefine kClc = {"clc", kClcFields, 8};
inline constexpr CustomFieldDefine kTempFields[] = {{'f', "temperature"}};
inline constexpr CustomFieldDefine kPpgConfigFields[] = {{'B', "phase_count"},
                                                         {'B', "led_count"},
                                                         {'B', "fifo_count"},
                                                         {'B', "period_factor"},
                                                         {'B', "led_current_range_ma"},
                                                         {'B', "enable_ambient_cancellation"},
                                                         {'B', "disable_deep_sleep"},
                                                         {'B', "enable_led_offdac"},
                                                         {'f', "ioffdac_led_range_na"},
                                                         {'B', "ioffdac_led_polarity"},
                                                         {'B', "use_ambient_dac_for_led"},
                                                         {'f', "ioffdac_ambient_range_na"},
                                                         {'B', "ioffdac_ambient_polarity"},
                                                         {'B', "pd_disconnect"},
                                                         {'B', "embed_analog_aacm_in_fifo"},
                                                         {'B', "dre_enabled"},
                                                         {'B', "dre_threshold"},
                                                         {'B', "dre_scale_factor"},
                                                         {'L', "reconv_threshold"},
                                                         {'H', "operation_id"},
                                                         {'B', "channel_count"},
                                                         {'B', "fifo_mode"},
                                                         {'B', "version_major"},
                                                         {'B', "version_minor"},
                                                         {'B', "version_patch"}};
inline constexpr CustomTypeDefine kPpgConfig = {"ppg_config", kPpgConfigFields, 25};
inline constexpr CustomFieldDefine kPpgPhaseFields[] = {{'B', "phase_id"},
                                                        {'B', "led_type"},
                                                        {'B', "tags"},
                                                        {'B', "phase_filter"},
                                                        {'B', "adc_num_of_averages"},
                                                        {'f', "led_current_ma"},
                                                        {'f', "pulse_width"},
                                                        {'B', "fifo_data_control"},
                                                        {'l', "target_adc"},
                                                        {'l', "low_thresh_adc"},
                                                        {'l', "high_thresh_adc"},
                                                        {'l', "raw_sat_thresh_adc"},
                                                        {'f', "ema_alpha"},
                                                        {'B', "channel_id"}};
inline constexpr CustomTypeDefine kPpgPhaseConfig = {"ppg_phase_config", kPpgPhaseFields, 14};
inline constexpr CustomFieldDefine kPpgTiaFields[] = {{'B', "phase_id"},
                                                      {'B', "tia_id"},
                                                      {'h', "fifo_id"},
                                                      {'i', "tia_gain_ohm"},
                                                      {'f', "tia_cf_pf"},
                                                      {'i', "ioff_dac_na"},
                                                      {'B', "pd_input_mask"},
                                                      {'B', "digital_aacm_loop_index"},
                                                      {'R', "fifo_ids_by_phase_step_count"},
                                                      {'h', "fifo_ids_by_phase_step"}};
inline constexpr CustomTypeDefine kPpgPhaseTia = {"ppg_phase_tia", kPpgTiaFields, 10};
inline constexpr CustomFieldDefine kPpgLedFields[] = {
    {'B', "led_id"},         {'B', "led_type"},           {'B', "tx_pin"},
    {'B', "max_current_ma"}, {'B', "eff_max_current_ma"}, {'B', "phase_switch"},
    {'B', "enabled"}};
inline constexpr CustomTypeDefine kPpgLedConfig = {"ppg_led_config", kPpgLedFields, 7};
inline constexpr CustomFieldDefine kPpgChannelFields[] = {
    {'B', "ch_id"},      {'B', "ch_type"},   {'L', "ch_categories"}, {'b', "amb_phase"},
    {'b', "amb2_phase"}, {'B', "led_phase"}, {'B', "tia_id"},        {'B', "amb_phase_step_mask"}};
inline constexpr CustomTypeDefine kPpgChannelInfo = {"ppg_channel_info", kPpgChannelFields, 8};
inline constexpr CustomFieldDefine kPpgFifoFields[] = {{'R', "count"}, {'l', "samples"}};
inline constexpr CustomTypeDefine kPpgFifo = {"ppg_fifo", kPpgFifoFields, 2};
inline constexpr CustomFieldDefine kPpgFifoExtraFields[] = {{'R', "count"}, {'h', "samples"}};
inline constexpr CustomTypeDefine kPpgFifoExtraData = {"ppg_fifo_extra_data", kPpgFifoExtraFields,
                                                       2};
inline constexpr CustomFieldDefine kPpgControlFields[] = {
    {'B', "phase_id"},    {'f', "led_current_ma"}, {'f', "tia_gain_ohm"},
    {'f', "ioff_dac_na"}, {'f', "tia_cf_pf"},      {'B', "adc_num_of_averages"}};
inline constexpr CustomTypeDefine kPpgControl = {"ppg_control", kPpgControlFields, 6};
}  // namespace schemas

class VersionBlob : public CustomRdlBlob {
 public:
  static constexpr size_t kBufferSize = 200;
  explicit VersionBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kVersion) {}
  vud::VudErr Push(uint64_t time_ns, const char* device, const char* target_hw,
                   const char* version);
};

using AccelBlob = FloatValuesBlob<schemas::kAccel, 3>;
using HighGAccelBlob = FloatValuesBlob<schemas::kHighGAccel, 3>;
using GyroBlob = FloatValuesBlob<schemas::kGyro, 3>;
using MagBlob = FloatValuesBlob<schemas::kMag, 3>;
using GravityBlob = FloatValuesBlob<schemas::kGravity, 3>;
using LinearAccelBlob = FloatValuesBlob<schemas::kLinearAccel, 3>;
using GameRotBlob = FloatValuesBlob<schemas::kGameRot, 4>;
using PressureBlob = FloatValuesBlob<schemas::kPressure, 1>;
using EcgLeadDetectorBlob = FloatValuesBlob<schemas::kEcgLeadDetector, 1>;
using CedaBlob = FloatValuesBlob<schemas::kCeda, 2>;
using OdpmMcuBlob = FloatValuesBlob<schemas::kOdpmMcu, 4>;
using OdpmSocBlob = FloatValuesBlob<schemas::kOdpmSoc, 4>;
using ApPowerStateBlob = FloatValuesBlob<schemas::kApPowerState, 1>;

class RotBlob : public CustomRdlBlob {
 public:
  explicit RotBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kRot) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n, float heading_accuracy);
};

class AlsBlob : public CustomRdlBlob {
 public:
  explicit AlsBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kAls) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n, uint8_t accuracy);
};

class HeatFluxBlob : public CustomRdlBlob {
 public:
  explicit HeatFluxBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kHeatFlux) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);
};

class HrAlgoBlob : public CustomRdlBlob {
 public:
  explicit HrAlgoBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kHrAlgo) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n, uint8_t accuracy);
};

class StepCounterBlob : public CustomRdlBlob {
 public:
  explicit StepCounterBlob(rdl::LogStream& stream)
      : CustomRdlBlob(stream, schemas::kStepCounterAlgo) {}
  vud::VudErr Push(uint64_t time_ns, uint64_t steps);
};

class ObdBlob : public CustomRdlBlob {
 public:
  explicit ObdBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kObdAlgo) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);
};

class GsrBlob : public PriorityCustomRdlBlob {
 public:
  static constexpr size_t kValues = 8;
  GsrBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kGsr, priority) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);
};

// The ECG record's five fields, each taken from the sample position that
// the ECG configuration gives it (or NaN when it does not produce it).
class EcgBlob : public PriorityCustomRdlBlob {
 public:
  static constexpr size_t kFields = 5;
  static constexpr uint8_t kAbsent = 5;
  EcgBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kEcg, priority) {}
  // Bit k of `enabled_fields` set: the configuration produces field k.
  void InitDataIds(uint8_t enabled_fields);
  void ClearDataIds();
  // Number of values each sample carries under the current map.
  size_t enabled_count() const { return enabled_count_; }
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);

 private:
  uint8_t source_[kFields] = {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
  size_t enabled_count_ = 0;
};

class BatteryMonitorBlob : public CustomRdlBlob {
 public:
  explicit BatteryMonitorBlob(rdl::LogStream& stream)
      : CustomRdlBlob(stream, schemas::kBatteryMonitor) {}
  // pmic_mode is written as 0: the battery sample carries no PMIC mode.
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);
};

template <const CustomTypeDefine& kType>
class FusedTemperatureBlob : public CustomRdlBlob {
 public:
  explicit FusedTemperatureBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, kType) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n, uint8_t accuracy) {
    RecordPacker r;
    r.Put(n > 0 ? values[0] : 0.0f);
    r.Put(accuracy);
    return PushBlob(time_ns, r.data(), r.size());
  }
};
using FusedSkinTempBlob = FusedTemperatureBlob<schemas::kFusedSkinTemp>;
using FusedAmbTempBlob = FusedTemperatureBlob<schemas::kFusedAmbTemp>;

class ApUptimeBlob : public CustomRdlBlob {
 public:
  explicit ApUptimeBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kApUptime) {}
  vud::VudErr Push(uint64_t time_ns, uint64_t ap_uptime_ns);
};

struct SwimLap {
  uint32_t lap_start_unix_timestamp_sec;
  uint16_t lap_duration_sec;
  uint8_t stroke_count;
  uint8_t stroke_type;
  uint8_t algorithm_type;
};

class SwimLapBlob : public CustomRdlBlob {
 public:
  explicit SwimLapBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kSwimLap) {}
  vud::VudErr Push(uint64_t time_ns, const SwimLap& lap);
};

struct CedaMinuteRecord {
  int16_t eda_real_level_uS_times_100;
  int16_t eda_imag_level_uS_times_100;
  int16_t eda_real_slope_uS_times_100;
  int16_t eda_imag_slope_uS_times_100;
  uint8_t stress_sweat_intensity;
  uint8_t scr_detection_count;
  uint8_t skin_temperature_range_invalid;
  uint8_t movement_range_invalid;
  uint8_t ceda_range_invalid;
  uint8_t leads_contact_counts;
  uint8_t confidence;
  uint8_t version;
};

class CedaMinuteRecordBlob : public CustomRdlBlob {
 public:
  explicit CedaMinuteRecordBlob(rdl::LogStream& stream)
      : CustomRdlBlob(stream, schemas::kCedaMinuteRecord) {}
  vud::VudErr Push(uint64_t time_ns, const CedaMinuteRecord& record);
};

class ClcBlob : public CustomRdlBlob {
 public:
  explicit ClcBlob(rdl::LogStream& stream) : CustomRdlBlob(stream, schemas::kClc) {}
  vud::VudErr Push(uint64_t time_ns, const afe::ti::clc::afe4xxx_pi_control_channel_state_s& state,
                   const afe::ti::clc::afe4xxx_pi_control_sample_s& sample);
};

// A temperature record type named after its logger.
class TempBlob : public CustomRdlBlob {
 public:
  TempBlob(const char* name, rdl::LogStream& stream)
      : CustomRdlBlob(stream, own_type_), own_type_{name, schemas::kTempFields, 1} {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);

 private:
  rdl::CustomTypeDefine own_type_;
};

// The PPG configuration records.
class PpgConfigBlob : public PriorityCustomRdlBlob {
 public:
  PpgConfigBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgConfig, priority) {}
  vud::VudErr Push(uint64_t time_ns, const afe::ti::PpgConfig& config);
};

class PpgPhaseConfigBlob : public PriorityCustomRdlBlob {
 public:
  PpgPhaseConfigBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgPhaseConfig, priority) {}
  // `clc` is the closed loop's context of the phase, if it has one.
  vud::VudErr Push(uint64_t time_ns, uint8_t phase_index, const afe::ti::PhaseConfig& phase,
                   const afe::ti::clc::ClcPhaseContext* clc);
};

class PpgPhaseTiaBlob : public PriorityCustomRdlBlob {
 public:
  PpgPhaseTiaBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgPhaseTia, priority) {}
  vud::VudErr Push(uint64_t time_ns, uint8_t phase_index, uint8_t tia_index,
                   const afe::ti::TiaPhaseConfig& tia);
};

class PpgLedConfigBlob : public PriorityCustomRdlBlob {
 public:
  PpgLedConfigBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgLedConfig, priority) {}
  vud::VudErr Push(uint64_t time_ns, uint8_t led_index, const afe::ti::LedConfig& led);
};

class PpgChannelInfoBlob : public PriorityCustomRdlBlob {
 public:
  PpgChannelInfoBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgChannelInfo, priority) {}
  vud::VudErr Push(uint64_t time_ns, uint8_t channel_index,
                   const afe::ti::ops::ChannelContext& channel);
};

// FIFO values as i32 (truncated toward zero). A record holds at most 63
// values (its size must fit its length byte): more values are written as
// consecutive records with the same time.
class PpgFifoBlob : public PriorityCustomRdlBlob {
 public:
  static constexpr size_t kMaxValues = 384;
  static constexpr size_t kValuesPerRecord = (rdl::kMaxCustomDataSize - 1) / 4;
  PpgFifoBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgFifo, priority) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);
};

// Extra FIFO values as the low 16 bits of their i32; at most 127 a record.
class PpgFifoExtraDataBlob : public PriorityCustomRdlBlob {
 public:
  static constexpr size_t kValuesPerRecord = (rdl::kMaxCustomDataSize - 1) / 2;
  PpgFifoExtraDataBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgFifoExtraData, priority) {}
  vud::VudErr Push(uint64_t time_ns, const float* values, size_t n);
};

class PpgControlBlob : public PriorityCustomRdlBlob {
 public:
  PpgControlBlob(rdl::LogStream& stream, uint32_t priority)
      : PriorityCustomRdlBlob(stream, schemas::kPpgControl, priority) {}
  vud::VudErr Push(uint64_t time_ns, uint8_t phase_id, const afe::ti::PhaseConfig& phase);
};

}  // namespace vek::sensors::logging
