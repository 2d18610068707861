/*
 * Drives the mode manager by numbered signals, app interactions and classifier values, then checks
 * its mode, state, counters and emitted events. The fixture builds a fresh algorithm context for a
 * test, with a fixed clock and one callback registered for every event id. That callback fills two
 * global lists, which some tests clear midway so that only later events are compared. The order of
 * the numbers passed to Signals is the scenario under test.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/mode_manager.h"

// The death tests depend on both steps: the text on stderr is what their patterns match, and abort
// ends the child process so that a death is seen.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

uint64_t Now() { return 5000; }

std::vector<uint32_t> g_events;
std::vector<uint8_t> g_app;
void OnEvent(void*, uint32_t id, const void* payload, size_t) {
  g_events.push_back(id);
  // Other ids leave the payload pointer untouched, so only event 9 has to carry at least one byte.
  if (id == 9) g_app.push_back(*static_cast<const uint8_t*>(payload));
}

class ModeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_app.clear();
    // Whole 64-bit words give the context 8-byte alignment. The two extra words cover the
    // remainder of the division: 20 bytes would get 4 words, or 32 bytes.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
    // Drops the events raised by the start itself, so that g_events shows only what a test causes.
    g_events.clear();
  }
  const mode_manager_t* mm() { return algo_get_mode_manager(ctx_); }
  void Signals(std::initializer_list<uint8_t> signals) {
    for (uint8_t s : signals) mode_manager_process_signal(ctx_, s);
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
};

TEST_F(ModeManagerTest, StartingARunFromAllDay) {
  // App interaction 19 is signal 26 (start run).
  ASSERT_EQ(algo_process_app_interaction(ctx_, 19), 0);
  EXPECT_EQ(mm()->mode, 6);
  EXPECT_EQ(mm()->state, MM_GENERIC_ACTIVE);
  EXPECT_EQ(g_app, std::vector<uint8_t>{8});
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), 11u), g_events.end());
  EXPECT_EQ(get_algorithm_mode(ctx_, MODE_QUERY_HRM), 1);
  EXPECT_EQ(get_algorithm_mode(ctx_, 9), 1);
  EXPECT_EQ(mm()->sessions_started, 1u);
  EXPECT_EQ(mm()->automatic_records, 0u);
  EXPECT_EQ(algo_process_app_interaction(ctx_, 31), ALGO_EINVAL);
}

TEST_F(ModeManagerTest, RecognisedRunContinuedByTheUserIsRecordedAsAutomatic) {
  Signals({9});
  EXPECT_EQ(mm()->state, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE);
  EXPECT_EQ(mm()->mode, 0);
  Signals({12});
  EXPECT_EQ(mm()->mode, 15);
  Signals({5});
  EXPECT_EQ(mm()->state, MM_ACTIVITY_RECOGNITION_WAITING_FOR_ACTIVATION);
  // The same signal starts a run from all day without an automatic record; here it arrives while
  // recognition waits for activation, and the expected count is 1.
  Signals({26});
  EXPECT_EQ(mm()->mode, 6);
  EXPECT_EQ(mm()->automatic_records, 1u);
  EXPECT_EQ(mm()->last_automatic_kind, 2);
}

TEST_F(ModeManagerTest, RunDetectionForwardsAStartToAllDayWithoutAutomaticRecord) {
  Signals({3});
  EXPECT_EQ(mm()->mode, 12);
  Signals({26});
  EXPECT_EQ(mm()->mode, 6);
  EXPECT_EQ(mm()->automatic_records, 0u);
  // Connected auto-run: 4, 5, 25 records kind 2.
  SetUp();
  Signals({4, 5, 25});
  EXPECT_EQ(mm()->mode, 5);
  EXPECT_EQ(mm()->last_automatic_kind, 2);
}

TEST_F(ModeManagerTest, AutoPauseAndResume) {
  Signals({26});
  g_app.clear();
  Signals({40, 41});
  EXPECT_EQ(mm()->state, MM_GENERIC_PAUSED);
  Signals({44, 45});
  EXPECT_EQ(mm()->state, MM_GENERIC_ACTIVE);
  EXPECT_EQ(g_app, (std::vector<uint8_t>{15, 16, 17}));
  EXPECT_EQ(mm()->pauses, 1u);
  EXPECT_EQ(mm()->resumes, 1u);
  // In the pauseable state a pause is forwarded to the active state.
  Signals({40, 43});
  EXPECT_EQ(mm()->state, MM_GENERIC_PAUSED);
}

TEST_F(ModeManagerTest, SwimStartsAndEnds) {
  Signals({32});
  EXPECT_EQ(mm()->mode, 9);
  EXPECT_EQ(mm()->state, MM_SWIM_ACTIVE);
  EXPECT_EQ(mm()->distance_source, 2);
  EXPECT_EQ(mm()->live_pace, 0);
  g_app.clear();
  Signals({53});
  EXPECT_EQ(mm()->state, MM_ALL_DAY);
  EXPECT_EQ(mm()->mode, 0);
  EXPECT_EQ(g_app, std::vector<uint8_t>{20});
  EXPECT_EQ(mm()->sessions_ended, 1u);
}

TEST_F(ModeManagerTest, WalkClassifierDrivesTheComputedHeartRateMode) {
  mode_manager_process_sprenn(ctx_, 2, 70);
  EXPECT_EQ(get_algorithm_mode(ctx_, MODE_QUERY_HRM), 1);
  mode_manager_process_sprenn(ctx_, 3, 35);
  EXPECT_EQ(get_algorithm_mode(ctx_, MODE_QUERY_HRM), 0);
  mode_manager_process_sprenn(ctx_, 3, 35);
  // After one such call the mode is 0; after three in a row it must be 2.
  mode_manager_process_sprenn(ctx_, 3, 35);
  EXPECT_EQ(get_algorithm_mode(ctx_, MODE_QUERY_HRM), 2);
}

using ModeManagerDeathTest = ModeManagerTest;

TEST_F(ModeManagerDeathTest, ModeAndQueryOutOfRangeAssert) {
  EXPECT_DEATH(mode_manager_process_request(ctx_, 31), "assert <no data>:[0-9]+ mode < NUM_MODES");
  EXPECT_DEATH(get_algorithm_mode(ctx_, 16), "assert <no data>:[0-9]+ query < NUM_MODE_QUERIES");
}

}  // namespace
