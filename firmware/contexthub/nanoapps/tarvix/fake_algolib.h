/*
 * Lets tests run the nanoapp without the real library or PPG hardware. Calls that set something
 * append to a public list or overwrite a field, and getters copy out fields the test fills
 * beforehand. Sample batches of the different streams go through Words into one list in arrival
 * order, which Of filters by stream name. The PPG client answers from a channel list and turns raw
 * values into readings directly.
 */
#pragma once

// Test doubles of the wellness nanoapp's library and PPG client: they
// record every call the nanoapp makes and answer with what the test sets.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tarvix_app/algolib.h"
#include "tarvix_app/sensor_feed.h"

namespace chre::tarvix::testing {

// One library batch: its stream, its record count, the sample words.
struct Batch {
  // The name given by the Process method, such as "accel" or "imu accel"; Of matches it exactly.
  std::string stream;
  uint8_t frequency;
  std::vector<uint64_t> words;
  // Full samples are kept only for the "ppg" stream here and the "accel" stream below. Other
  // batches leave both empty and carry just their words.
  std::vector<algo_ppg_sample_t> ppg;
  std::vector<algo_accel_sample_t> accel;
};

class FakeAlgolib : public Algolib {
 public:
  bool AllocateContext() override { return allocate; }
  // Follows the same flag as AllocateContext, so it is true even before that call unless the test
  // clears allocate.
  bool has_context() const override { return allocate; }
  // Setup steps share the calls list through Log, so a test can check their order as well as their
  // presence.
  int Init() override { return Log("init"); }
  int SetLogHook() override { return Log("log hook"); }
  int SetTimeHooks(AlgolibListener& l) override {
    // Keeps only the address, so the listener must outlive its use by the test.
    listener = &l;
    return Log("time hooks");
  }
  int SetEventCallback(uint32_t id) override {
    event_callbacks.push_back(id);
    return 0;
  }
  int SetSiteDataCallback() override { return Log("site data"); }
  int SetUpPersistentStats() override { return Log("stats"); }
  int EnableProcessing(uint32_t id, bool enable) override {
    // Holds the last setting per id; repeated calls and their order are not kept.
    enabled[id] = enable;
    return 0;
  }
  int Start() override { return Log("start"); }
  int SetCharging(bool) override { return 0; }
  int SetOffwrist(bool off) override {
    offwrist.push_back(off);
    return 0;
  }
  int OverrideOffwrist(bool off) override {
    offwrist_overrides.push_back(off);
    return 0;
  }
  int EnableConsoleLogging(uint32_t, bool) override { return 0; }
  int ProcessTick(uint32_t period_ms) override {
    ticks.push_back(period_ms);
    return 0;
  }
  int SetHeartRate(uint8_t bpm, uint8_t confidence) override {
    heart_rates.push_back({bpm, confidence});
    return 0;
  }
  int IncrementStepOverride(uint64_t t) override {
    steps.push_back(t);
    return 0;
  }
  int GetBodyData(algo_body_data_t* out) override {
    *out = body;
    return 0;
  }
  int SetBodyData(const algo_body_data_t& b) override {
    body = b;
    // Counted because setting the same body data twice would not show in the field.
    ++body_sets;
    return 0;
  }
  // Fixed settings: what SetHrZoneSettings receives is recorded but not returned here.
  int GetHrZoneSettings(algo_hr_zone_settings_t* out) override {
    *out = {90, 110, 130, 0, 180, 0};
    return 0;
  }
  int SetHrZoneSettings(const algo_hr_zone_settings_t& z) override {
    zone_settings.push_back(z);
    return 0;
  }
  int GetZoneMinutesTotals(uint32_t (&out)[3]) override {
    for (int i = 0; i < 3; ++i) out[i] = zone_totals[i];
    return 0;
  }
  uint32_t GetDecimets() override { return decimets; }
  uint32_t GetZoneMinutesWeekly() override { return 0; }
  int GetSleepCoefficient(algo_sleep_coefficient_t* out) override {
    *out = sleep_coefficient;
    return 0;
  }
  uint8_t GetSleepState() override { return sleep_state; }
  int OverrideSleepState(uint8_t state, bool enable) override {
    // Ending an override leaves the state as it was last set. Overriding to 2 and then calling
    // with enable false still reads 2.
    if (enable) sleep_state = state;
    return 0;
  }
  int SetLapSwimSettings(uint16_t s) override {
    swim_settings.push_back(s);
    return 0;
  }
  int GetLapSwimSettings(uint16_t* out) override {
    *out = swim_settings.empty() ? 0 : swim_settings.back();
    return 0;
  }
  int GetMsaNormalization(algo_msa_norm_t* out, uint32_t n) override {
    // Stops at the smaller of n and the table size, so entries of out past the table are left
    // untouched.
    for (uint32_t i = 0; i < n && i < ALGO_MSA_NORM_ENTRIES; ++i) out[i] = msa[i];
    return 0;
  }
  int SetMsaNormalization(const algo_msa_norm_t* p) override {
    // Reads a whole table, so p must point to ALGO_MSA_NORM_ENTRIES entries.
    for (uint32_t i = 0; i < ALGO_MSA_NORM_ENTRIES; ++i) msa[i] = p[i];
    return 0;
  }
  int ProcessAppInteraction(uint8_t interaction) override {
    interactions.push_back(interaction);
    return 0;
  }
  int SetMsaSkinTemperatureFilter(bool on) override {
    skin_filter.push_back(on);
    return 0;
  }
  int SetMsaMinuteOverride(uint8_t value) override {
    minute_overrides.push_back(value);
    return 0;
  }
  int SetSkellinThresholds(const algo_skellin_thresholds_t* t) override {
    // Null asks for defaults, played here by the pair 120 and 40. Values are stored without
    // consulting SkellinThresholdsValid, and both kinds of call raise the counter.
    thresholds = t != nullptr ? *t : algo_skellin_thresholds_t{120.0f, 40.0f};
    ++threshold_sets;
    return 0;
  }
  int GetSkellinThresholds(algo_skellin_thresholds_t* out) override {
    *out = thresholds;
    return 0;
  }
  bool SkellinThresholdsValid(const algo_skellin_thresholds_t& t) override {
    // The low limit must lie from 36 to 70 and the high one be at least 70 and above the low. 120
    // over 40 passes; 70 over 70 fails because they are equal.
    return t.high_bpm > t.low_bpm && t.low_bpm >= 36.0f && t.low_bpm <= 70.0f &&
           t.high_bpm >= 70.0f;
  }
  int ProcessSkellinOverride(const algo_skellin_override_t& f) override {
    skellin_overrides.push_back(f);
    return 0;
  }
  int GetHrAlertInfo(algo_hr_alert_info_t* out) override {
    *out = alert;
    return 0;
  }
  int GetSprennFeatures(algo_sprenn_features_t* out) override {
    *out = sprenn;
    return 0;
  }
  int GetHrAtRestFeatures(algo_hr_at_rest_features_t* out) override {
    *out = hr_at_rest;
    return 0;
  }
  int GetHrvFeatures(algo_hrv_features_t* out) override {
    *out = hrv;
    return 0;
  }
  int GetSwimLapStats(algo_swim_lap_stats_t* out) override {
    *out = swim_lap;
    return 0;
  }
  int GetInputFrequencyRequest(uint32_t input, uint8_t* frequency) override {
    *frequency = requests.count(input) ? requests[input] : 0;
    return 0;
  }
  bool IsInputChannelRequested(uint32_t, uint32_t channel) override {
    // One mask serves every input. A mask of 0x5 requests channels 0 and 2; the channel must be
    // below 32 for the shift to be valid.
    return (channel_mask >> channel) & 1u;
  }
  int ProcessAccel(const algo_accel_sample_t* s, uint32_t n, uint8_t f) override {
    Batch b = Words("accel", s, n, f);
    // The samples are copied so that they can be inspected after the caller's buffer is reused.
    b.accel.assign(s, s + n);
    batches.push_back(b);
    return 0;
  }
  int ProcessImuAccel(const algo_accel_sample_t* s, uint32_t n, uint8_t f) override {
    batches.push_back(Words("imu accel", s, n, f));
    return 0;
  }
  int ProcessImuGyro(const AlgoRecord16* s, uint32_t n, uint8_t f) override {
    batches.push_back(Words("gyro", s, n, f));
    return 0;
  }
  int ProcessImuQuaternion(const AlgoRecord16* s, uint32_t n, uint8_t f) override {
    batches.push_back(Words("quaternion", s, n, f));
    return 0;
  }
  int ProcessAltim(const AlgoRecord16* s, uint32_t n, uint8_t f) override {
    batches.push_back(Words("altim", s, n, f));
    return 0;
  }
  int ProcessTemperature(const algo_therm_sample_t* s, uint32_t n, uint8_t f) override {
    batches.push_back(Words("temperature", s, n, f));
    return 0;
  }
  int ProcessEdaImpedance(const algo_eda_impedance_sample_t* s, uint32_t n, uint8_t f) override {
    batches.push_back(Words("eda", s, n, f));
    return 0;
  }
  int ProcessPhotocurrent(const algo_ppg_sample_t* s, uint32_t n, uint8_t f) override {
    Batch b = Words("ppg", s, n, f);
    b.ppg.assign(s, s + n);
    batches.push_back(b);
    return 0;
  }
  int ProcessOpticalSettings(const algo_measurement_setting_t& s) override {
    optical.push_back(s);
    return 0;
  }

  // Returns copies in arrival order, and an empty list when nothing came in under that name.
  std::vector<Batch> Of(const std::string& stream) const {
    std::vector<Batch> out;
    for (const Batch& b : batches) {
      if (b.stream == stream) out.push_back(b);
    }
    return out;
  }

  bool allocate = true;
  AlgolibListener* listener = nullptr;
  std::vector<std::string> calls;
  std::vector<uint32_t> event_callbacks;
  std::map<uint32_t, bool> enabled;
  std::vector<bool> offwrist, offwrist_overrides;
  std::vector<uint32_t> ticks;
  std::vector<std::pair<uint8_t, uint8_t>> heart_rates;
  std::vector<uint64_t> steps;
  algo_body_data_t body{};
  int body_sets = 0;
  uint8_t sleep_state = 0;
  std::vector<algo_hr_zone_settings_t> zone_settings;
  uint32_t zone_totals[3] = {};
  uint32_t decimets = 0;
  algo_sleep_coefficient_t sleep_coefficient{};
  std::vector<bool> skin_filter;
  std::vector<uint8_t> minute_overrides;
  algo_skellin_thresholds_t thresholds{};
  int threshold_sets = 0;
  std::vector<algo_skellin_override_t> skellin_overrides;
  algo_hr_alert_info_t alert{};
  algo_sprenn_features_t sprenn{};
  algo_hr_at_rest_features_t hr_at_rest{};
  algo_hrv_features_t hrv{};
  algo_swim_lap_stats_t swim_lap{};
  std::vector<uint16_t> swim_settings;
  algo_msa_norm_t msa[ALGO_MSA_NORM_ENTRIES] = {};
  std::vector<uint8_t> interactions;
  std::map<uint32_t, uint8_t> requests;
  // No channel is requested until the test sets a bit.
  uint32_t channel_mask = 0;
  std::vector<Batch> batches;
  std::vector<algo_measurement_setting_t> optical;

 private:
  // Returns 0 so that an override can record its step and answer in one statement.
  int Log(const char* what) {
    calls.push_back(what);
    return 0;
  }
  // Works for any sample type with a word member. Three samples give three words, and n of 0 gives
  // a batch without words that is still recorded by the caller.
  template <typename T>
  static Batch Words(const char* stream, const T* s, uint32_t n, uint8_t f) {
    Batch b{stream, f, {}, {}, {}};
    for (uint32_t i = 0; i < n; ++i) b.words.push_back(s[i].word);
    return b;
  }
};

// A PPG client over one green channel (channel 0: LED value = values[0],
// ambient = values[1]).
class FakePpgClient : public algolib::PpgClient {
 public:
  bool Init() override { return true; }
  bool Start(uint64_t interval_ns, uint64_t) override {
    // Doubles as the running flag: Stop puts it back to 0. The second argument is not recorded.
    started_interval_ns = interval_ns;
    return true;
  }
  bool Stop() override {
    started_interval_ns = 0;
    return true;
  }
  bool SetLedChannels(const chrexPpgLedChannel* c, uint32_t count) override {
    // Replaces the earlier list, so only the latest channel choice can be checked.
    leds.assign(c, c + count);
    return true;
  }
  bool GetChannelCount(uint32_t* count) const override {
    *count = static_cast<uint32_t>(channels.size());
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const override {
    *id = operation;
    return true;
  }
  bool GetChannelInfo(uint32_t i, chrexPpgChannelInfo* info) const override {
    // Past the end of the list the call fails and leaves info unwritten.
    if (i >= channels.size()) return false;
    *info = channels[i];
    return true;
  }
  bool GetLedDataByChannelId(uint32_t, const float* values, int32_t* out) const override {
    *out = static_cast<int32_t>(values[0]);
    return true;
  }
  bool GetAmbientDataByChannelId(uint32_t, const float* values, int32_t* out) const override {
    *out = static_cast<int32_t>(values[1]);
    return true;
  }
  // The event changes nothing; a test switches operation by setting the field itself.
  void ProcessOpSwitchEvent(const void*) override {}

  // One green general-purpose channel on phase 1 unless a test lays out others.
  static chrexPpgChannelInfo Channel(uint8_t led_kind, uint8_t channel_kind, uint32_t categories,
                                     uint8_t led_phase) {
    // Zeroed first, so fields not passed in have a known value.
    chrexPpgChannelInfo info{};
    info.ledType = led_kind;
    info.channelType = channel_kind;
    info.categories = categories;
    info.ledPhase = led_phase;
    return info;
  }
  std::vector<chrexPpgChannelInfo> channels = {Channel(0, 0, 0x2, 1)};
  uint16_t operation = 0x10;
  uint64_t started_interval_ns = 0;
  std::vector<chrexPpgLedChannel> leds;
};

}  // namespace chre::tarvix::testing
