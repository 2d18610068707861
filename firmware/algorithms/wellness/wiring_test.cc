// The library's graph as init and start build it: algorithm objects,
// periodic work, the thermometer and EDA impedance clients, time
// violations.

#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/clients.h"
#include "wellness/sampling.h"
#include "wellness_internal.h"

namespace {

// The tests' only clock. Now serves it to both time hooks, and only SetUp and Ticks move it, so
// results do not depend on real time.
uint64_t g_now = 0;
uint64_t Now() { return g_now; }
// Ids of the events raised since the last clear, in order. Tests clear it just before the ticks
// they want to judge, so events from starting up are not counted.
std::vector<uint32_t> g_event_ids;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_event_ids.push_back(id); }

// Gives each test a library that is initialised and has its clock and event callbacks, but is not
// started. Start is a separate step because some tests check the state before it or apply site
// settings first.
class WiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 10 * 3'600'000;  // on an hour: every boundary is a whole period away
    g_event_ids.clear();
    // Words of 64 bits give the context 8-byte alignment, and the +2 covers the remainder that the
    // division drops: 100 bytes become 14 words, or 112 bytes.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
  }
  void Start() { ASSERT_EQ(algo_start_unsafe(ctx_), 0); }
  // Moves the clock before each tick, so the library handles a tick at its new time. An ASSERT
  // that fails in here leaves only this helper, and the calling test carries on.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      g_now += 1000;
      ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
    }
  }
  size_t Events(uint32_t id) const {
    size_t n = 0;
    for (uint32_t e : g_event_ids) n += e == id;
    return n;
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
};

TEST_F(WiringTest, ObjectTableAndAllowedAlgorithms) {
  // Every id is checked, not just the listed ones, so an id without an object must yield null.
  for (uint32_t id = 0; id < ALGO_NUM_PROCESSING; ++id) {
    void* expected = id == 15   ? static_cast<void*>(&ctx_->ped)
                     : id == 9  ? static_cast<void*>(&ctx_->stair_tracker)
                     : id == 16 ? static_cast<void*>(&ctx_->velmore)
                     : id == 8  ? static_cast<void*>(&ctx_->quistan)
                     : id == 11 ? static_cast<void*>(&ctx_->hrm)
                     : id == 12 ? static_cast<void*>(&ctx_->hrv_algo)
                     : id == 22 ? static_cast<void*>(&ctx_->oximetry)
                     : id == 23 ? static_cast<void*>(&ctx_->dovrel)
                     : id == 27 ? static_cast<void*>(&ctx_->msa)
                     : id == 28 ? static_cast<void*>(&ctx_->eda_cont_state)
                     : id == 10 ? static_cast<void*>(&ctx_->sprenn_proc)
                     : id == 17 ? static_cast<void*>(&ctx_->sleep)
                     : id == 20 ? static_cast<void*>(&ctx_->zone_minutes)
                     : id == 26 ? static_cast<void*>(&ctx_->skellin)
                     : id == 35 ? static_cast<void*>(&ctx_->micro_motion)
                                : nullptr;
    EXPECT_EQ(get_algorithm_object(ctx_, id), expected) << id;
  }
  // Only the algorithms this build carries may be enabled.
  EXPECT_EQ(ctx_->allowed_mask, (1ull << 6) | (1ull << 8) | (1ull << 9) | (1ull << 10) |
                                    (1ull << 11) | (1ull << 12) | (1ull << 15) | (1ull << 16) |
                                    (1ull << 17) | (1ull << 20) | (1ull << 22) | (1ull << 26) |
                                    (1ull << 27) | (1ull << 28) | (1ull << 35) | (1ull << 37));
  EXPECT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_DOVREL, 1), ALGO_ENOTSUP);
  Start();
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, 15, 1), 0);  // the pedometer's callback
  // Compares the whole mask, so this also fails if some other algorithm has registered with the
  // client.
  EXPECT_EQ(algo_get_client(ctx_, CLIENT_ACCEL_20HZ)->registered, 1ull << 15);
  EXPECT_EQ(get_settings_queue(ctx_, 0), &ctx_->photo_settings);
  EXPECT_EQ(get_settings_queue(ctx_, 1), nullptr);
  EXPECT_EQ(ctx_->vibe_history_valid, 1);
}

TEST_F(WiringTest, ClientsExistInTheirSlotsAndStartWithTheLibrary) {
  // Slots 3, 6 and 8 are empty. They must stay unstarted after Start as well, which is why the
  // last loop compares started with exists.
  const bool exists[ALGO_NUM_CLIENTS] = {1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1};
  for (uint32_t i = 0; i < ALGO_NUM_CLIENTS; ++i) {
    EXPECT_EQ(ctx_->clients[i].exists, exists[i]) << i;
    EXPECT_EQ(ctx_->clients[i].started, 0) << i;
  }
  Start();
  for (uint32_t i = 0; i < ALGO_NUM_CLIENTS; ++i)
    EXPECT_EQ(ctx_->clients[i].started, exists[i]) << i;
}

TEST_F(WiringTest, ThirtySecondWorkFeedsSleepMetricsToTheCalorieCounter) {
  Start();
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_CALORIES, 1), 0);
  ctx_->enabled_mask |= 1ull << ALGO_ID_SLEEP;  // stands in for the sleep algorithm
  ctx_->sleep_metric = 0x0A;
  // Stops one second short to show that nothing is fed early; the 30th tick then adds exactly one
  // entry.
  Ticks(29);
  EXPECT_EQ(ctx_->calories.sleep_count, 0);
  Ticks(1);
  EXPECT_EQ(ctx_->calories.sleep_count, 1);
  EXPECT_EQ(ctx_->calories.sleep_buffer[0], 5);
}

TEST_F(WiringTest, HourlyWorkClearsUnreportedFftStepsUnlessHipMode) {
  // Both rows start from 7 unreported steps. With 0xC000 alone the hourly work clears them to 0;
  // with 0x0400 added they stay at 7.
  const struct {
    uint16_t site_flags;
    uint32_t left;
  } table[] = {{0xC000, 0}, {0xC000 | 0x0400, 7}};
  for (const auto& c : table) {
    // Each row needs a fresh context and the clock back on a whole hour, or the 3600th tick would
    // not be the hourly one.
    SetUp();
    algo_site_settings_t site{c.site_flags, 0};
    ASSERT_EQ(algo_set_site_settings_unsafe(ctx_, &site), 0);
    Start();
    ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_PEDOMETER, 1), 0);
    Ticks(3599);
    // Planted after 3599 ticks, so only the work of the 3600th tick can change them.
    ctx_->unreported_fft_hour = 7;
    ctx_->unreported_fft_minutes_hour = 1;
    Ticks(1);
    EXPECT_EQ(ctx_->unreported_fft_hour, c.left) << c.site_flags;
  }
}

TEST_F(WiringTest, WristThermometerIsPolledEachMinute) {
  Start();
  // The client accepts algorithm 24 and refuses 28, which the EDA impedance client accepts in the
  // next test.
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_THERM_WRIST_60S_POLLED, 24), 0);
  EXPECT_EQ(generic_client_register_algorithm(ctx_, CLIENT_THERM_WRIST_60S_POLLED, 28),
            ALGO_ENOTSUP);
  Ticks(1);  // the service publishes its polled request
  g_event_ids.clear();
  // Together with the tick above this makes 59 seconds, so no poll may have gone out yet. The next
  // tick completes the minute.
  Ticks(58);
  EXPECT_EQ(Events(51), 0u);  // skin temperature rate change: the poll
  Ticks(1);
  EXPECT_EQ(Events(51), 1u);
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, THERMOMETER_WRIST, &hz), 0);
  EXPECT_EQ(hz, HZ_ONCE);
  const algo_therm_sample_t t{ALGO_SAMPLE_WORD(g_now, 1), 3412, 0};
  ASSERT_EQ(algo_process_temperature_unsafe(ctx_, &t, 1, HZ_ONCE, THERM_WRIST), 0);
  EXPECT_EQ(ctx_->therm_has_held, 1);
  EXPECT_EQ(ctx_->therm_held.value, 3412);
  // Deregistering the algorithm must also drop the held sample, so a later registration cannot
  // pick up an old temperature.
  ASSERT_EQ(generic_client_deregister_algorithm(ctx_, CLIENT_THERM_WRIST_60S_POLLED, 24), 0);
  EXPECT_EQ(ctx_->therm_has_held, 0);
}

TEST_F(WiringTest, EdaImpedanceClientConvertsAndPollsTheThermometerEvery10s) {
  Start();
  ASSERT_EQ(generic_client_register_algorithm(ctx_, CLIENT_EDA_IMPEDANCE, 28), 0);
  Ticks(1);
  uint8_t hz = 0;
  ASSERT_EQ(algo_get_input_frequency_request_hz(ctx_, EDA_IMPEDANCE, &hz), 0);
  EXPECT_EQ(hz, HZ_25);
  EXPECT_EQ(Events(53), 1u);  // the impedance stream asked for
  g_event_ids.clear();
  // These nine ticks and the one above complete the ten seconds to the first poll.
  Ticks(9);
  EXPECT_EQ(Events(51), 1u);  // the 10 s thermometer poll

  // The expected conductance is 1,000,000 / |Z|: 3000 and 4000 give a magnitude of 5000 and so
  // 200, and 250 gives 4000.
  const struct {
    float re, im;
    bool counted;
    float conductance;
  } table[] = {
      {3000, 4000, true, 200.0f},  // |Z| = 5000
      {0, -250, true, 4000.0f},    // only the imaginary part
      {0, 0, false, 0},            // no magnitude: skipped
      {NAN, 1, false, 0},          // unreadable: skipped
  };
  for (const auto& c : table) {
    // The rows share one context and the counter keeps growing, so each row checks the change and
    // not the total.
    const uint32_t before = ctx_->eda_input.conductances;
    const algo_eda_impedance_sample_t z{ALGO_SAMPLE_WORD(g_now, 1), c.re, c.im};
    ASSERT_EQ(algo_process_eda_impedance_unsafe(ctx_, &z, 1, HZ_25), 0);
    EXPECT_EQ(ctx_->eda_input.conductances, before + (c.counted ? 1 : 0)) << c.re << " " << c.im;
    if (c.counted) {
      EXPECT_FLOAT_EQ(ctx_->eda_input.conductance, c.conductance);
    }
  }
  const algo_therm_sample_t t{ALGO_SAMPLE_WORD(g_now, 1), 3655, 0};
  ASSERT_EQ(algo_process_temperature_unsafe(ctx_, &t, 1, HZ_ONCE, THERM_WRIST), 0);
  // The sample is in hundredths of a degree and the division truncates: 3655 becomes 365, not 366.
  EXPECT_EQ(ctx_->eda_input.temperature, 365);  // 0.1 degC
  EXPECT_EQ(ctx_->eda_input.temperature_ms, g_now);
}

// Links a client to what its callback saw. Both arguments start at 1 so that the zeros the test
// expects must have been written by the callback.
struct ViolationProbe {
  algo_client_t client{};
  int calls = 0;
  uint32_t a = 1, b = 1;
};
int IgnoreSamples(sAlgorithmContext*, algo_client_t*, const void*, uint32_t, uint8_t) { return 0; }
void OnViolation(sAlgorithmContext*, algo_client_t* c, uint32_t a, uint32_t b) {
  auto* probe = static_cast<ViolationProbe*>(c->user);
  ++probe->calls;
  probe->a = a;
  probe->b = b;
}

TEST_F(WiringTest, TimeViolationReachesRegisteredClientsOnce) {
  Start();
  ViolationProbe probes[2];
  for (auto& p : probes) {
    p.client.process_samples = IgnoreSamples;
    p.client.process_time_violation = OnViolation;
    // OnViolation finds its probe through this pointer, so the probes must stay in place while
    // their clients are registered.
    p.client.user = &p;
  }
  ASSERT_EQ(sampler_register_client(ctx_, 2, &probes[0].client), 0);
  ASSERT_EQ(sampler_register_client(ctx_, 2, &probes[1].client), 0);
  // The second probe is registered and then removed, so any call it receives means that a stale
  // client is still reached.
  ASSERT_EQ(sampler_deregister_client(ctx_, 2, &probes[1].client), 0);
  prv_handle_time_violation(ctx_, 2);  // no violation flagged
  EXPECT_EQ(probes[0].calls, 0);
  static const uint8_t held[16] = {};
  // A non-null pending batch, so the test can see that handling a violation discards it.
  ctx_->samplers[2].pending = held;
  ctx_->samplers[2].time_violation = 1;
  prv_handle_time_violation(ctx_, 2);
  // The first call clears the flag, so this one must not reach the client again.
  prv_handle_time_violation(ctx_, 2);
  EXPECT_EQ(probes[0].calls, 1);
  EXPECT_EQ(probes[0].a, 0u);
  EXPECT_EQ(probes[0].b, 0u);
  EXPECT_EQ(probes[1].calls, 0);  // no longer registered
  EXPECT_EQ(ctx_->samplers[2].time_violation, 0);
  EXPECT_EQ(ctx_->samplers[2].pending, nullptr);
  // A flag raised between batches is handled before the next batch.
  ctx_->samplers[2].time_violation = 1;
  Ticks(1);
  const algo_accel_sample_t s{ALGO_SAMPLE_WORD(g_now, 1), 0, 0, 0, 0};
  ASSERT_EQ(algo_process_accel_data_unsafe(ctx_, &s, 1, HZ_100), 0);
  EXPECT_EQ(probes[0].calls, 2);
}

using WiringDeathTest = WiringTest;

// EXPECT_DEATH runs each call in a child process, so ctx_ here is untouched and serves them all.
// The patterns accept any line number but spell out the asserted condition, so rewording an
// assertion in the library breaks this test.
TEST_F(WiringDeathTest, WiringProgrammingErrorsAssert) {
  EXPECT_DEATH(register_processing_callback(ctx_, 3, nullptr),
               "assert <no data>:[0-9]+ cb != \\(\\(void\\*\\)0\\)");
  EXPECT_DEATH(register_processing_callback(ctx_, 39, pedometer_processing_cb),
               "assert <no data>:[0-9]+ id < ALGO_NUM_PROCESSING");
  EXPECT_DEATH(algo_wiring_init(ctx_, nullptr),
               "assert <no data>:[0-9]+ clients != \\(\\(void\\*\\)0\\)");
  EXPECT_DEATH(get_algorithm_object(ctx_, 39), "assert <no data>:[0-9]+ id < ALGO_NUM_PROCESSING");
}

}  // namespace
