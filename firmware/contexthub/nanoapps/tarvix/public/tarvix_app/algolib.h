#pragma once

// The wellness nanoapp's view of the wellness library: the library calls the
// nanoapp makes, with the context held behind them, and the library's
// callbacks into the nanoapp (events, site-data records, clocks). The image
// runs the library itself (WellnessAlgolib); tests put a recording double in
// its place. Event thread only, as the library's _unsafe functions require.

#include <cstddef>
#include <cstdint>

#include "wellness/algo.h"
#include "wellness/clients.h"
#include "wellness/sampling.h"

namespace chre::tarvix {

// What the library calls back: its events, its site-data records and the
// clocks its time hooks read.
class AlgolibListener {
 public:
  virtual ~AlgolibListener() = default;
  virtual void OnLibraryEvent(uint32_t event_id) = 0;
  virtual void OnSiteData(uint32_t type, const void* record, size_t size) = 0;
  virtual uint64_t MonotonicMs() = 0;
  virtual uint64_t RealtimeMs() = 0;
};

// A 16-byte library sample of the streams without a type of their own: the
// sample word, then eight bytes of values.
struct AlgoRecord16 {
  uint64_t word;
  uint8_t payload[8];
};
static_assert(sizeof(AlgoRecord16) == 16, "the library's 16-byte sample");

class Algolib {
 public:
  virtual ~Algolib() = default;

  // The context (and, in Start, the statistics buffer) on the nanoapp heap.
  virtual bool AllocateContext() = 0;
  virtual bool has_context() const = 0;

  virtual int Init() = 0;
  // The console-logging hook (into the nanoapp's log).
  virtual int SetLogHook() = 0;
  // The time hooks and the callback context: both read `listener`.
  virtual int SetTimeHooks(AlgolibListener& listener) = 0;
  // Routes library event `id` to the listener.
  virtual int SetEventCallback(uint32_t id) = 0;
  virtual int SetSiteDataCallback() = 0;
  // Allocates the persistent statistics buffer (once), hands it over and
  // resets it; false when it could not be allocated.
  virtual int SetUpPersistentStats() = 0;
  virtual int EnableProcessing(uint32_t id, bool enable) = 0;
  virtual int Start() = 0;
  virtual int SetCharging(bool charging) = 0;
  virtual int SetOffwrist(bool off) = 0;
  virtual int OverrideOffwrist(bool off) = 0;
  virtual int EnableConsoleLogging(uint32_t module, bool enable) = 0;

  virtual int ProcessTick(uint32_t period_ms) = 0;
  virtual int SetHeartRate(uint8_t bpm, uint8_t confidence) = 0;
  virtual int IncrementStepOverride(uint64_t timestamp_ns) = 0;
  virtual int GetBodyData(algo_body_data_t* out) = 0;
  virtual int SetBodyData(const algo_body_data_t& body) = 0;
  virtual int GetHrZoneSettings(algo_hr_zone_settings_t* out) = 0;
  virtual int SetHrZoneSettings(const algo_hr_zone_settings_t& zones) = 0;
  // Today's minutes in zones 1-3.
  virtual int GetZoneMinutesTotals(uint32_t (&out)[3]) = 0;
  virtual uint32_t GetDecimets() = 0;
  virtual uint32_t GetZoneMinutesWeekly() = 0;
  virtual int GetSleepCoefficient(algo_sleep_coefficient_t* out) = 0;
  virtual uint8_t GetSleepState() = 0;
  virtual int OverrideSleepState(uint8_t state, bool enable) = 0;
  virtual int SetLapSwimSettings(uint16_t settings) = 0;
  virtual int GetLapSwimSettings(uint16_t* out) = 0;
  virtual int GetMsaNormalization(algo_msa_norm_t* out, uint32_t n) = 0;
  virtual int SetMsaNormalization(const algo_msa_norm_t* params) = 0;
  virtual int ProcessAppInteraction(uint8_t interaction) = 0;
  virtual int SetMsaSkinTemperatureFilter(bool on) = 0;
  virtual int SetMsaMinuteOverride(uint8_t value) = 0;
  // Heart-rate alerts: null thresholds install the personalised defaults.
  virtual int SetSkellinThresholds(const algo_skellin_thresholds_t* thresholds) = 0;
  virtual int GetSkellinThresholds(algo_skellin_thresholds_t* out) = 0;
  virtual bool SkellinThresholdsValid(const algo_skellin_thresholds_t& thresholds) = 0;
  virtual int ProcessSkellinOverride(const algo_skellin_override_t& flags) = 0;
  virtual int GetHrAlertInfo(algo_hr_alert_info_t* out) = 0;
  // Feature records of the library's modules.
  virtual int GetSprennFeatures(algo_sprenn_features_t* out) = 0;
  virtual int GetHrAtRestFeatures(algo_hr_at_rest_features_t* out) = 0;
  virtual int GetHrvFeatures(algo_hrv_features_t* out) = 0;
  virtual int GetSwimLapStats(algo_swim_lap_stats_t* out) = 0;

  // Sensor input; `frequency` is an eSamplingFrequency.
  virtual int GetInputFrequencyRequest(uint32_t input, uint8_t* frequency) = 0;
  virtual bool IsInputChannelRequested(uint32_t input, uint32_t channel) = 0;
  virtual int ProcessAccel(const algo_accel_sample_t* samples, uint32_t n, uint8_t frequency) = 0;
  virtual int ProcessImuAccel(const algo_accel_sample_t* samples, uint32_t n,
                              uint8_t frequency) = 0;
  virtual int ProcessImuGyro(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) = 0;
  virtual int ProcessImuQuaternion(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) = 0;
  virtual int ProcessAltim(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) = 0;
  virtual int ProcessTemperature(const algo_therm_sample_t* samples, uint32_t n,
                                 uint8_t frequency) = 0;
  virtual int ProcessEdaImpedance(const algo_eda_impedance_sample_t* samples, uint32_t n,
                                  uint8_t frequency) = 0;
  virtual int ProcessPhotocurrent(const algo_ppg_sample_t* samples, uint32_t n,
                                  uint8_t frequency) = 0;
  virtual int ProcessOpticalSettings(const algo_measurement_setting_t& settings) = 0;
};

}  // namespace chre::tarvix
