// Results, alert thresholds and the smaller API entries of the library.

#include <algorithm>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/sampling.h"
#include "wellness_internal.h"

namespace {

// Fake clocks in milliseconds, installed as the library's time hooks. Time stands still unless a
// test changes these two, so expected timestamps can be exact. SetUp resets both, which keeps one
// test's clock changes out of the next.
uint64_t g_mono = 0;
uint64_t g_real = 0;
uint64_t Mono() { return g_mono; }
uint64_t Real() { return g_real; }

// One call of the event callback. The payload is copied, so a test can compare it after the call
// without relying on the library's pointer; a null payload is stored as an empty vector.
struct Published {
  uint32_t id;
  std::vector<uint8_t> payload;
};
std::vector<Published> g_events;
void OnEvent(void*, uint32_t id, const void* payload, size_t size) {
  const auto* p = static_cast<const uint8_t*>(payload);
  g_events.push_back(
      {id, p != nullptr ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>()});
}
// Counts since the last g_events.clear(), which SetUp does and some tests repeat. A test that
// follows a growing total across several steps must not clear in between.
size_t EventCount(uint32_t id) {
  return std::count_if(g_events.begin(), g_events.end(),
                       [id](const Published& e) { return e.id == id; });
}

int g_notified[ALGO_NUM_NOTIFICATIONS];
// The callback receives only the context and no id, so the id is built into the function: each N
// makes a separate function with its own counter. Register Notified<N> under the same id N, or the
// counts land in the wrong slot.
template <int N>
void Notified(sAlgorithmContext*) {
  ++g_notified[N];
}

class ResultsTest : public ::testing::Test {
 protected:
  // The context is initialised before anything is installed in it, and the statistics buffer is
  // handed over before the reset that works on it. Every test therefore starts with all events
  // recorded and empty statistics.
  void SetUp() override {
    g_mono = 2000;
    g_real = 1'700'000'000'000ull;
    g_events.clear();
    std::memset(g_notified, 0, sizeof g_notified);
    // 64-bit words give the context 8-byte alignment. Dividing by 8 rounds down and the two extra
    // words make up for it: a size of 100 bytes gives 12 + 2 words, or 112 bytes.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Mono, Real), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    algo_set_persistent_stats_ptr_unsafe(ctx_, stats_);
    ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx_, 0, 0), 0);
  }
  // The offset counts from the start of the whole buffer. memcpy is needed because some fields are
  // not aligned to four bytes.
  void PutU32(size_t offset, uint32_t v) { std::memcpy(stats_ + offset, &v, 4); }

  // Owns the memory that ctx_ points into, so it must not be resized once SetUp has run.
  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
  uint8_t stats_[ALGO_PERSISTENT_STATS_BYTES] = {};
};

TEST_F(ResultsTest, PersonalisedAlertThresholds) {
  // high = clamp(resting + 0.4 (220 - age - resting), 120, 200),
  // low = clamp(resting - 13, 36, 50).
  const struct {
    uint8_t age, resting;
    float high, low;
  } table[] = {
      {35, 50, 120.0f, 37.0f},   // 50 + 54 = 104 is raised to 120
      {20, 70, 122.0f, 50.0f},   // 70 + 52; 57 is capped at 50
      {20, 45, 120.0f, 36.0f},   // 45 + 62 = 107 -> 120; 32 -> 36
      {0, 60, 120.0f, 47.0f},    // no age: 120
      {30, 0, 120.0f, 50.0f},    // no resting heart rate: 120 and 50
      {10, 120, 156.0f, 50.0f},  // 120 + 36
      {1, 200, 200.0f, 50.0f},   // 200 + 7.6 is capped at 200
  };
  for (const auto& c : table) {
    algo_body_data_t body{};
    body.age = c.age;
    body.resting_hr = c.resting;
    algo_skellin_thresholds_t t = skellin_personalised_thresholds(&body);
    // The casts serve the failure message: a uint8_t would be streamed as a character.
    EXPECT_FLOAT_EQ(t.high_bpm, c.high) << int(c.age) << " " << int(c.resting);
    EXPECT_FLOAT_EQ(t.low_bpm, c.low) << int(c.age) << " " << int(c.resting);
  }
}

TEST_F(ResultsTest, AlertThresholdValidity) {
  // The rows pin each limit from both sides: low passes at 36 and 70 but fails at 35 and 71, high
  // passes at 70 but fails at 69. The NaN row matters because every ordered comparison with NaN is
  // false, so a check that only looks for values out of range would let it through.
  const struct {
    float high, low;
    int valid;
  } table[] = {
      {120, 50, 0},  {70, 36, 0},   {71, 70, 0},  {70, 70, -1},  // high must exceed low
      {120, 35, -1}, {120, 71, -1}, {69, 40, -1}, {__builtin_nanf(""), 50, -1},
  };
  for (const auto& c : table) {
    algo_skellin_thresholds_t t{c.high, c.low};
    EXPECT_EQ(algo_check_skellin_thresholds_valid_unsafe(ctx_, &t), c.valid)
        << c.high << " " << c.low;
  }
  EXPECT_EQ(algo_check_skellin_thresholds_valid_unsafe(ctx_, nullptr), -1);
}

TEST_F(ResultsTest, AlertThresholdsSetGetAndNotifyOnChangeOnly) {
  algo_skellin_thresholds_t out{};
  // Nothing has been set since the context was initialised, which is reported differently from a
  // null output pointer.
  EXPECT_EQ(algo_get_skellin_thresholds_unsafe(ctx_, &out), ALGO_EACCES);
  EXPECT_EQ(algo_get_skellin_thresholds_unsafe(ctx_, nullptr), ALGO_EINVAL);
  ASSERT_EQ(register_notification(ctx_, 38, Notified<38>), 0);
  const algo_skellin_thresholds_t mine{150, 45};
  ASSERT_EQ(algo_set_skellin_thresholds_unsafe(ctx_, &mine), 0);
  // Setting the same pair again succeeds but must not notify, so the counter below stays at 1.
  ASSERT_EQ(algo_set_skellin_thresholds_unsafe(ctx_, &mine), 0);
  EXPECT_EQ(g_notified[38], 1);
  ASSERT_EQ(algo_get_skellin_thresholds_unsafe(ctx_, &out), 0);
  EXPECT_EQ(out.high_bpm, 150.0f);
  EXPECT_EQ(out.low_bpm, 45.0f);
  // Null: the thresholds personalised from the body data.
  algo_body_data_t body{};
  // The body data is read back so that the expected thresholds can be computed from it and need no
  // fixed number here. The notification count of 2 also shows that the personalised pair differs
  // from 150 and 45.
  ASSERT_EQ(algo_set_body_data_unsafe(ctx_, nullptr), 0);
  ASSERT_EQ(algo_get_body_data_unsafe(ctx_, &body), 0);
  ASSERT_EQ(algo_set_skellin_thresholds_unsafe(ctx_, nullptr), 0);
  EXPECT_EQ(g_notified[38], 2);
  ASSERT_EQ(algo_get_skellin_thresholds_unsafe(ctx_, &out), 0);
  EXPECT_FLOAT_EQ(out.high_bpm, skellin_personalised_thresholds(&body).high_bpm);
  const algo_skellin_override_t ov{1, 0};
  EXPECT_EQ(algo_process_skellin_override_unsafe(ctx_, nullptr), ALGO_EINVAL);
  ASSERT_EQ(algo_process_skellin_override_unsafe(ctx_, &ov), 0);
  EXPECT_EQ(ctx_->alert_override.ignore_cooldown, 1);
  EXPECT_EQ(ctx_->alert_override.ignore_wrist, 0);
}

TEST_F(ResultsTest, StartInstallsDefaultExerciseSettings) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  // The whole block is compared, so a default that makes any other byte non-zero fails as well.
  uint8_t expected[ALGO_EXERCISE_SETTINGS_BYTES] = {};
  expected[14] = 2;     // exercise id
  expected[42] = 0xFF;  // the byte after the distance units
  EXPECT_EQ(std::memcmp(get_exercise_settings(ctx_), expected, sizeof expected), 0);
}

TEST_F(ResultsTest, StatisticsGettersReadTodaysBlock) {
  // Today's block begins at offset 4 and the second number is the field's place inside it. The
  // values all differ, so a getter that reads a neighbouring field fails. Q7 counts 1/128 m, so
  // 1280 is 10 m; the three zones 5 + 6 + 10 add up to the 21 zone minutes.
  PutU32(4 + 12, 1280);  // step distance, Q7
  PutU32(4 + 16, 2560);  // bike
  PutU32(4 + 20, 3840);  // swim
  PutU32(4 + 28, 33);    // elevation (ft)
  PutU32(4 + 32, 21);    // zone minutes
  PutU32(4 + 36, 5);
  PutU32(4 + 40, 6);
  PutU32(4 + 44, 10);
  std::memcpy(stats_ + 255, "\x2A\0\0\0", 4);  // weekly, unaligned
  EXPECT_EQ(algo_get_distance_steps_m_q7(ctx_), 1280u);
  EXPECT_EQ(algo_get_distance_bike_m_q7(ctx_), 2560u);
  EXPECT_EQ(algo_get_distance_swim_m_q7(ctx_), 3840u);
  EXPECT_EQ(algo_get_elevation_gain_ft_unsafe(ctx_), 33u);
  EXPECT_EQ(algo_get_zone_minutes_unsafe(ctx_), 21u);
  EXPECT_EQ(algo_get_zone_minutes_weekly_unsafe(ctx_), 42u);
  uint32_t totals[3];
  ASSERT_EQ(algo_get_zone_minutes_zone_totals_unsafe(ctx_, totals), 0);
  EXPECT_EQ(totals[0], 5u);
  EXPECT_EQ(totals[1], 6u);
  EXPECT_EQ(totals[2], 10u);
  EXPECT_EQ(algo_get_zone_minutes_zone_totals_unsafe(ctx_, nullptr), ALGO_EINVAL);
  // Two cardio minutes: today, its zone, the week; events 65 and 66.
  increment_zone_minutes(ctx_, 2, 2);
  EXPECT_EQ(algo_get_zone_minutes_unsafe(ctx_), 23u);
  EXPECT_EQ(algo_get_zone_minutes_weekly_unsafe(ctx_), 44u);
  ASSERT_EQ(algo_get_zone_minutes_zone_totals_unsafe(ctx_, totals), 0);
  EXPECT_EQ(totals[1], 8u);
  // The two minutes arrive in one call, so each event is published once, not once per minute.
  EXPECT_EQ(EventCount(65), 1u);
  EXPECT_EQ(EventCount(66), 1u);
  ASSERT_EQ(algo_set_heartrate_bpm_unsafe(ctx_, 71, 2), 0);
  EXPECT_EQ(algo_get_bpm_confidence_unsafe(ctx_), 2);
  set_current_hr_zone(ctx_, 3);
  EXPECT_EQ(algo_get_current_hr_zone(ctx_), 3);
}

TEST_F(ResultsTest, StepCountChangePublishesBothStepEvents) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  // Drops whatever the start published, so the list below holds only the events of set_steps.
  g_events.clear();
  set_steps(ctx_, 12);
  std::vector<uint32_t> ids;
  for (const auto& e : g_events) ids.push_back(e.id);
  // Comparing the whole list checks the order too: 13 comes before 35, with nothing else around
  // them.
  EXPECT_EQ(ids, (std::vector<uint32_t>{13, 35}));
  EXPECT_EQ(algo_get_steps_unsafe(ctx_), 12u);
  set_steps(ctx_, 12);  // no change, no event
  EXPECT_EQ(g_events.size(), 2u);
}

// A result record's setter and getter, through byte buffers.
struct FeatureRow {
  const char* name;
  void (*set)(sAlgorithmContext*, const uint8_t*);
  int (*get)(const sAlgorithmContext*, uint8_t*);
  size_t size;
  uint32_t event;
  int notification;  // -1: none
};
template <typename T, void (*Set)(sAlgorithmContext*, const T*),
          int (*Get)(const sAlgorithmContext*, T*)>
FeatureRow Feature(const char* name, uint32_t event, int notification) {
  // Setter and getter are template arguments, so the lambdas capture nothing and convert to the
  // plain function pointers of the row. That lets records of different types go through one loop.
  return FeatureRow{name,
                    [](sAlgorithmContext* c, const uint8_t* p) {
                      T v;
                      // Copying into a real T avoids reading the byte buffer through a pointer of
                      // the wrong type or alignment.
                      std::memcpy(&v, p, sizeof v);
                      Set(c, &v);
                    },
                    [](const sAlgorithmContext* c, uint8_t* p) {
                      // Null is passed on as a typed null, so the check at the end of the loop
                      // reaches the getter's own argument test.
                      if (p == nullptr) return Get(c, nullptr);
                      T v{};
                      const int ret = Get(c, &v);
                      std::memcpy(p, &v, sizeof v);
                      return ret;
                    },
                    sizeof(T),
                    event,
                    notification};
}

TEST_F(ResultsTest, EachFeatureSetterStoresPublishesAndNotifies) {
  ASSERT_EQ(register_notification(ctx_, 19, Notified<19>), 0);
  ASSERT_EQ(register_notification(ctx_, 20, Notified<20>), 0);
  ASSERT_EQ(register_notification(ctx_, 40, Notified<40>), 0);
  // Must be at least as large as the biggest record in the table. The bytes run 0x40, 0x41 and so
  // on without repeating, so a shifted or shortened copy shows up in the comparison.
  uint8_t pattern[64];
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<uint8_t>(0x40 + i);
  const FeatureRow rows[] = {
      Feature<algo_sleep_coefficient_t, set_sleep_coefficient, algo_get_sleep_coefficient_unsafe>(
          "sleep coefficient", 75, 19),
      Feature<algo_sprenn_features_t, set_sprenn_features, algo_get_sprenn_features_unsafe>(
          "activity features", 76, 20),
      Feature<algo_eda_cont_features_t, set_eda_cont_features, algo_get_eda_cont_features_unsafe>(
          "continuous EDA", 78, 40),
      Feature<algo_hr_at_rest_features_t, set_hr_at_rest_features,
              algo_get_hr_at_rest_features_unsafe>("heart rate at rest", 80, -1),
      Feature<algo_hrv_features_t, set_hrv_features, algo_get_hrv_features_unsafe>("HRV", 81, -1),
      Feature<algo_swim_lap_stats_t, set_swim_laps_update, algo_get_swim_lap_stats_unsafe>(
          "swim laps", 29, -1),
  };
  EXPECT_EQ(sizeof(algo_sleep_coefficient_t), 6u);
  for (const FeatureRow& r : rows) {
    g_events.clear();
    std::memset(g_notified, 0, sizeof g_notified);
    r.set(ctx_, pattern);
    uint8_t out[64] = {};
    ASSERT_EQ(r.get(ctx_, out), 0) << r.name;
    EXPECT_EQ(std::memcmp(out, pattern, r.size), 0) << r.name;
    ASSERT_EQ(g_events.size(), 1u) << r.name;
    EXPECT_EQ(g_events[0].id, r.event) << r.name;
    EXPECT_EQ(g_events[0].payload, std::vector<uint8_t>(pattern, pattern + r.size)) << r.name;
    int total = 0;
    // Only 19, 20 and 40 have a counting callback here, so a total of 1 means that neither of the
    // other two fired along with the expected one.
    for (int n = 0; n < ALGO_NUM_NOTIFICATIONS; ++n) total += g_notified[n];
    EXPECT_EQ(total, r.notification < 0 ? 0 : 1) << r.name;
    if (r.notification >= 0) {
      EXPECT_EQ(g_notified[r.notification], 1) << r.name;
    }
    EXPECT_EQ(r.get(ctx_, nullptr), ALGO_EINVAL) << r.name;
  }
}

TEST_F(ResultsTest, ElevationGainIsCappedAndPublishedOnChange) {
  // The events column is a running total of event 39 and follows the stored value, not the
  // argument: 70000 is stored as 65535, so setting 65535 next is no change. The first row sets 0
  // over an already zero value and publishes nothing.
  const struct {
    uint32_t set, stored;
    size_t events;
  } steps[] = {{0, 0, 0},         {120, 120, 1},     {120, 120, 1},
               {70000, 65535, 2}, {65535, 65535, 2}, {10, 10, 3}};
  for (const auto& s : steps) {
    set_elevation_gain_ft(ctx_, s.set);
    EXPECT_EQ(algo_get_elevation_gain_ft_unsafe(ctx_), s.stored) << s.set;
    EXPECT_EQ(EventCount(39), s.events) << s.set;
  }
  // The minute's block took the gains (not the drop back to 10).
  uint32_t minute;
  // The minute's block starts at 66 and has elevation at the same +28 as today's block. The gains
  // are 120 and then 65415, together 65535.
  std::memcpy(&minute, stats_ + 66 + 28, 4);
  EXPECT_EQ(minute, 65535u);
}

TEST_F(ResultsTest, AlertInfoCarriesTheCurrentRealTime) {
  set_hr_alert(ctx_, 1'699'999'000'000ull, 182, 1);
  EXPECT_EQ(EventCount(73), 1u);
  // The alert was stamped 1000 s before the fake wall clock. Moving both clocks shows that now_ms
  // follows the time of the last update while alert_time_ms stays as stored.
  g_mono += 500;
  g_real += 500;
  ASSERT_EQ(algo_set_charging_unsafe(ctx_, 0), 0);  // any call that updates the time
  algo_hr_alert_info_t info{};
  ASSERT_EQ(algo_get_hr_alert_info_unsafe(ctx_, &info), 0);
  EXPECT_EQ(info.alert_time_ms, 1'699'999'000'000ull);
  EXPECT_EQ(info.bpm, 182);
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.now_ms, g_real);
  EXPECT_EQ(systemcontext::getEpochTime(), g_real);
  EXPECT_EQ(systemcontext::getMonotonicTime(), g_mono);
}

int g_stack_checks = 0;
void StackCheck() { ++g_stack_checks; }

TEST_F(ResultsTest, TimebaseStackCheckAndPocketCorrection) {
  // Taken as a baseline, so the test does not depend on the starting count; setting the timebase
  // must raise it by exactly one.
  const uint32_t flushes = algo_get_hrm_flush_count(ctx_);
  ASSERT_EQ(algo_set_hrm_timebase(ctx_, 777), 0);
  EXPECT_EQ(algo_get_hrm_timebase(ctx_), 777u);
  EXPECT_EQ(algo_get_hrm_flush_count(ctx_), flushes + 1);

  g_stack_checks = 0;
  algo_debug_stack_check_assert();  // no hook: nothing
  ASSERT_EQ(algo_set_stack_check_hook_unsafe(ctx_, StackCheck), 0);
  algo_debug_stack_check_assert();
  EXPECT_EQ(g_stack_checks, 1);

  stair_tracker_t tracker{};
  const struct {
    uint16_t flags;
    uint8_t suppressed;
    int state;
  } table[] = {{0x0200, 0, 1}, {0x0200, 1, 0}, {0x0400, 0, 0}, {0xC000, 0, 0}};
  for (const auto& c : table) {
    algo_site_settings_t site{c.flags, 0};
    ASSERT_EQ(algo_set_site_settings_unsafe(ctx_, &site), 0);
    // The first two rows differ only in this field: with the same site flags, suppression turns
    // the state from 1 to 0.
    tracker.pocket_correction_suppressed = c.suppressed;
    EXPECT_EQ(get_pocket_correction_state(&tracker), c.state)
        << c.flags << " " << int(c.suppressed);
  }
  algo_get_cardio_load_unsafe(ctx_);  // does nothing
}

TEST_F(ResultsTest, ThermistorAndImpedanceInputs) {
  // Needed because a service that has not been started answers busy instead of 0.
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  algo_accel_sample_t s[1] = {{ALGO_SAMPLE_WORD(2000, 1), 3650, 0, 0, 0}};
  // The internal thermistor has no service on this device.
  EXPECT_EQ(algo_process_temperature_unsafe(ctx_, s, 1, HZ_ONCE, THERM_INTERNAL), ALGO_ENODEV);
  // No client is registered, so the service has no sampler to pass the sample to; the 0 shows only
  // that it took the batch.
  EXPECT_EQ(algo_process_temperature_unsafe(ctx_, s, 1, HZ_ONCE, THERM_WRIST), 0);
  EXPECT_EQ(algo_process_eda_impedance_unsafe(ctx_, s, 1, HZ_25), 0);
}

TEST_F(ResultsTest, ContextAccessorsOfTheModules) {
  algo_body_data_t body{};
  ASSERT_EQ(algo_set_body_data_unsafe(ctx_, nullptr), 0);
  ASSERT_EQ(algo_get_body_data_unsafe(ctx_, &body), 0);
  body.weight_dg = 725;  // 72.5 kg
  body.is_female = 1;
  body.stride_walk_2 = 640;
  body.stride_run_2 = 1010;
  ASSERT_EQ(algo_set_body_data_unsafe(ctx_, &body), 0);
  EXPECT_EQ(get_user_mass_kg(ctx_), 9280u);  // 72.5 x 128
  EXPECT_EQ(get_user_walk_stride_b_mm(ctx_), 640);
  EXPECT_EQ(get_user_run_stride_b_mm(ctx_), 1010);
  EXPECT_EQ(get_user_bmr_times_10k(ctx_), 9060);
  EXPECT_TRUE(is_user_female(ctx_));
  ASSERT_EQ(algo_set_charging_unsafe(ctx_, 1), 0);
  EXPECT_TRUE(is_charging(ctx_));
  EXPECT_TRUE(is_device_charging(ctx_));
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  EXPECT_TRUE(is_device_offwrist(ctx_));
  // Output needs both a hook and an enabled module. It is off without a hook, still off with the
  // hook alone, and on once module 3 is enabled; module 4 stays off because the switch is per
  // module.
  EXPECT_FALSE(is_console_available(ctx_, 3));
  ASSERT_EQ(
      algo_set_console_logging_hook_unsafe(ctx_, [](int, const char*, const char*, va_list) {}), 0);
  EXPECT_FALSE(is_console_available(ctx_, 3));
  ASSERT_EQ(algo_enable_console_logging_unsafe(ctx_, 3, 1), 0);
  EXPECT_TRUE(is_console_available(ctx_, 3));
  EXPECT_FALSE(is_console_available(ctx_, 4));
  EXPECT_EQ(txalg_realtime_ms(ctx_), g_real);
  // Monotonic 2 s is wall-clock 1,699,999,998 s + 2 s.
  EXPECT_EQ(priv_convert_monotnonic_sec_to_realtime_sec(ctx_, 2), 1'700'000'000u);
  EXPECT_EQ(priv_convert_monotnonic_sec_to_realtime_sec(ctx_, 12), 1'700'000'010u);
  EXPECT_FALSE(is_processing_enabled(ctx_, ALGO_ID_CALORIES));
  EXPECT_TRUE(is_processing_enabled(ctx_, 40));  // ids above 38 report enabled
}

TEST_F(ResultsTest, AdcCorrectionKeepsTheUpperBits) {
  // Only the low 20 bits are corrected, and the gain is applied before the offset. The last row
  // shows the order: 10 x -1 = -10, then -2 x -1000 adds 2000, giving 1990. With the offset first
  // the result would be negative and end at 0.
  const struct {
    float gain;
    int32_t offset;
    uint32_t raw;
    int enabled;
    uint32_t out;
  } table[] = {
      {1.0f, 0, 0xABC12345u, 1, 0xABC12345u},                  // neutral trims
      {2.0f, 0, 0x00100010u, 0, 0x00100010u},                  // adjustment off
      {2.0f, 0, 0x00300010u, 1, 0x00300020u},                  // doubled
      {1.0f, 1, 0x7FF00000u | 5000u, 1, 0x7FF00000u | 4000u},  // offset x -1000
      {1.0f, 1, 0x00000100u, 1, 0x00000000u},                  // not below 0
      {4.0f, 0, 0xFFFFFFFFu, 1, 0xFFFFFFFFu},                  // not above 20 bits
      {-1.0f, -2, 0x12300000u | 10u, 1, 0x12300000u | 1990u},
  };
  for (const auto& c : table) {
    sample_correction_set_trims(ctx_, c.gain, c.offset);
    EXPECT_EQ(sample_correction_apply(c.raw, c.enabled), c.out) << std::hex << c.raw;
  }
}

using ResultsDeathTest = ResultsTest;

TEST_F(ResultsDeathTest, ThermistorOtherThanInternalOrWristAsserts) {
  algo_accel_sample_t s[1] = {{ALGO_SAMPLE_WORD(2000, 1), 0, 0, 0, 0}};
  // The call runs in a child process, so the abort does not end the test run. The pattern holds
  // the source text of the assertion, with the bars escaped for the regular expression, so
  // rewording that condition in the library breaks this test.
  EXPECT_DEATH(algo_process_temperature_unsafe(ctx_, s, 1, HZ_ONCE, 7),
               "assert <no data>:[0-9]+ sensor == THERM_INTERNAL \\|\\| sensor == THERM_WRIST");
}

}  // namespace
