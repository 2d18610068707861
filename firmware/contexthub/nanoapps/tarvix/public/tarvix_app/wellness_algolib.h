/*
 * Wraps the wellness library in the Algolib interface, with all its state in two raw pointers that
 * start null. A new object has no context, so has_context is false until AllocateContext has set
 * one up. Callers such as the sensor feed go through the virtual methods: they ask
 * GetInputFrequencyRequest how fast an input should run and hand samples back through the Process
 * calls, treating any nonzero result as an error.
 */
#pragma once

// The wellness library itself behind the nanoapp's Algolib view: its context
// and statistics buffer on the nanoapp heap, its callbacks routed to the
// listener. One instance per image (the library's time hooks take no
// context). The context lives as long as the nanoapp: the runtime frees a
// nanoapp's heap when it unloads it.

#include "tarvix_app/algolib.h"

namespace chre::tarvix {

class WellnessAlgolib final : public Algolib {
 public:
  WellnessAlgolib() = default;
  // A copy would hold the same raw context and statistics pointers, so two objects would drive one
  // library state.
  WellnessAlgolib(const WellnessAlgolib&) = delete;
  WellnessAlgolib& operator=(const WellnessAlgolib&) = delete;

  bool AllocateContext() override;
  // Reads the pointer alone and never enters the library, so it can be asked before Init.
  bool has_context() const override { return ctx_ != nullptr; }
  int Init() override;
  int SetLogHook() override;
  int SetTimeHooks(AlgolibListener& listener) override;
  int SetEventCallback(uint32_t id) override;
  int SetSiteDataCallback() override;
  int SetUpPersistentStats() override;
  int EnableProcessing(uint32_t id, bool enable) override;
  int Start() override;
  int SetCharging(bool charging) override;
  int SetOffwrist(bool off) override;
  int OverrideOffwrist(bool off) override;
  int EnableConsoleLogging(uint32_t module, bool enable) override;
  int ProcessTick(uint32_t period_ms) override;
  int SetHeartRate(uint8_t bpm, uint8_t confidence) override;
  int IncrementStepOverride(uint64_t timestamp_ns) override;
  int GetBodyData(algo_body_data_t* out) override;
  int SetBodyData(const algo_body_data_t& body) override;
  int GetHrZoneSettings(algo_hr_zone_settings_t* out) override;
  int SetHrZoneSettings(const algo_hr_zone_settings_t& zones) override;
  // The reference to an array fixes its length at three, so an array of another size or a bare
  // pointer does not compile.
  int GetZoneMinutesTotals(uint32_t (&out)[3]) override;
  uint32_t GetDecimets() override;
  uint32_t GetZoneMinutesWeekly() override;
  int GetSleepCoefficient(algo_sleep_coefficient_t* out) override;
  uint8_t GetSleepState() override;
  int OverrideSleepState(uint8_t state, bool enable) override;
  int SetLapSwimSettings(uint16_t settings) override;
  int GetLapSwimSettings(uint16_t* out) override;
  // The getter is given the entry count n, while SetMsaNormalization takes a bare pointer and no
  // count, so its caller must know how many entries are expected.
  int GetMsaNormalization(algo_msa_norm_t* out, uint32_t n) override;
  int SetMsaNormalization(const algo_msa_norm_t* params) override;
  int ProcessAppInteraction(uint8_t interaction) override;
  int SetMsaSkinTemperatureFilter(bool on) override;
  int SetMsaMinuteOverride(uint8_t value) override;
  int SetSkellinThresholds(const algo_skellin_thresholds_t* thresholds) override;
  int GetSkellinThresholds(algo_skellin_thresholds_t* out) override;
  bool SkellinThresholdsValid(const algo_skellin_thresholds_t& thresholds) override;
  int ProcessSkellinOverride(const algo_skellin_override_t& flags) override;
  int GetHrAlertInfo(algo_hr_alert_info_t* out) override;
  int GetSprennFeatures(algo_sprenn_features_t* out) override;
  int GetHrAtRestFeatures(algo_hr_at_rest_features_t* out) override;
  int GetHrvFeatures(algo_hrv_features_t* out) override;
  int GetSwimLapStats(algo_swim_lap_stats_t* out) override;
  // The rate comes back as a small code, not in hertz: 0 means no request, 1 one-shot, and 8 a 40
  // ms interval. The feed presets the output to 0 and does not look at the result, so a call that
  // writes nothing counts as no request.
  int GetInputFrequencyRequest(uint32_t input, uint8_t* frequency) override;
  bool IsInputChannelRequested(uint32_t input, uint32_t channel) override;
  // Each sample's word holds its time in milliseconds shifted left by one, with bit 0 set on the
  // final sample of a sensor event.
  int ProcessAccel(const algo_accel_sample_t* samples, uint32_t n, uint8_t frequency) override;
  int ProcessImuAccel(const algo_accel_sample_t* samples, uint32_t n, uint8_t frequency) override;
  // Gyro, quaternion and altimeter samples share one record type, and the method called decides
  // how the payload is read: four 16-bit values for the first two, two 32-bit values for the
  // altimeter.
  int ProcessImuGyro(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) override;
  int ProcessImuQuaternion(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) override;
  int ProcessAltim(const AlgoRecord16* samples, uint32_t n, uint8_t frequency) override;
  int ProcessTemperature(const algo_therm_sample_t* samples, uint32_t n,
                         uint8_t frequency) override;
  int ProcessEdaImpedance(const algo_eda_impedance_sample_t* samples, uint32_t n,
                          uint8_t frequency) override;
  int ProcessPhotocurrent(const algo_ppg_sample_t* samples, uint32_t n, uint8_t frequency) override;
  int ProcessOpticalSettings(const algo_measurement_setting_t& settings) override;

 private:
  sAlgorithmContext* ctx_ = nullptr;
  uint8_t* persistent_stats_ = nullptr;
};

}  // namespace chre::tarvix
