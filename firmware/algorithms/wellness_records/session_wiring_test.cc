// The exercise session inside the library: the mode manager starts it when
// an exercise mode turns the session on, feeds it once a second, and
// pauses, resumes and ends it from its states; the session's records
// (site-data type 11) reach the site-data callback.

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/mode_manager.h"
#include "wellness_records/exercise_session.h"

namespace {

uint64_t g_ms = 0;
uint64_t Now() { return g_ms; }

struct ExerciseRecord {
  uint32_t time_s, constant;
  uint8_t kind;
  uint16_t exercise_id;
  uint8_t session_id;
  std::vector<uint8_t> payload;
  uint32_t U32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, payload.data() + at, sizeof v);
    return v;
  }
  uint16_t U16(size_t at) const {
    uint16_t v;
    std::memcpy(&v, payload.data() + at, sizeof v);
    return v;
  }
};
std::vector<ExerciseRecord> g_records;

void OnSite(void*, uint32_t type, const void* p, size_t n) {
  if (type != EXERCISE_RECORD_SITE_TYPE) return;
  ASSERT_EQ(n, static_cast<size_t>(EXERCISE_RECORD_BYTES));
  const auto* b = static_cast<const uint8_t*>(p);
  ExerciseRecord r;
  std::memcpy(&r.time_s, b, 4);
  std::memcpy(&r.constant, b + 4, 4);
  r.kind = b[8];
  std::memcpy(&r.exercise_id, b + 9, 2);
  r.session_id = b[11];
  r.payload.assign(b + 12, b + n);
  g_records.push_back(r);
}

// App interactions (host signals) and algorithm interactions used here.
enum : uint8_t {
  kAppEnd = 1,
  kAppConfirmAutoResume = 2,
  kAppResume = 4,
  kAppConfirmAutoPause = 5,
  kAppPause = 7,
  kAppStartConnectedRun = 18,
  kAppStartRun = 19,
  kAlgoLooksPaused = 17,
  kAlgoLooksResumed = 18,
};

class SessionWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_records.clear();
    g_ms = 1'700'000'000'000ull + 0x40;  // the real time's low byte is 0x40
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx_, OnSite), 0);
    ASSERT_EQ(algo_set_persistent_stats_ptr_unsafe(ctx_, stats_), 0);
    ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx_, 1, 1), 0);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      g_ms += 1000;
      ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
    }
  }
  void App(uint8_t interaction) { ASSERT_EQ(algo_process_app_interaction(ctx_, interaction), 0); }
  std::vector<uint8_t> Kinds() const {
    std::vector<uint8_t> out;
    for (const auto& r : g_records) out.push_back(r.kind);
    return out;
  }
  const exercise_session_t& Session() { return algo_get_mode_manager(ctx_)->exercise; }

  std::vector<uint64_t> storage_;
  uint8_t stats_[ALGO_PERSISTENT_STATS_BYTES] = {};
  sAlgorithmContext* ctx_ = nullptr;
};

TEST_F(SessionWiringTest, ARunFromStartToEndWritesItsRecords) {
  App(kAppStartRun);
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].kind, EXERCISE_RECORD_START);
  EXPECT_EQ(g_records[0].constant, static_cast<uint32_t>(EXERCISE_RECORD_CONSTANT));
  EXPECT_EQ(g_records[0].exercise_id, 2);  // the default settings
  EXPECT_EQ(g_records[0].session_id, 0x40);
  EXPECT_EQ(g_records[0].U32(0), 0u);  // a manual start
  ASSERT_EQ(algo_set_heartrate_bpm_unsafe(ctx_, 120, 2), 0);
  Ticks(10);
  EXPECT_EQ(Session().stats.time_ms, 10'000u);
  EXPECT_GT(Session().stats.bpm_count, 0u);
  // Pause, a paused second that does not count, resume.
  App(kAppPause);
  Ticks(1);
  App(kAppResume);
  // The activity looks paused and the user confirms; then resumed.
  mode_manager_process_algo_interaction(ctx_, kAlgoLooksPaused);
  App(kAppConfirmAutoPause);
  mode_manager_process_algo_interaction(ctx_, kAlgoLooksResumed);
  App(kAppConfirmAutoResume);
  Ticks(2);
  App(kAppEnd);
  EXPECT_EQ(Kinds(), (std::vector<uint8_t>{EXERCISE_RECORD_START, EXERCISE_RECORD_PAUSE,
                                           EXERCISE_RECORD_RESUME, EXERCISE_RECORD_AUTO_PAUSE,
                                           EXERCISE_RECORD_AUTO_RESUME, EXERCISE_RECORD_END,
                                           EXERCISE_RECORD_SUMMARY}));
  // The end record: 12 s of session time (the paused second left out).
  const ExerciseRecord& end = g_records[5];
  EXPECT_EQ(end.U32(0), 12'000u);
  EXPECT_EQ(g_records[6].payload[5], 120);  // the average heart rate
  EXPECT_EQ(algo_get_mode_manager(ctx_)->mode, 0);
  EXPECT_FALSE(track_exercise(ctx_));
  // A session that has ended is not fed any more.
  Ticks(3);
  EXPECT_EQ(g_records.size(), 7u);
}

TEST_F(SessionWiringTest, AConnectedRunEndsWithItsStrides) {
  App(kAppStartConnectedRun);
  Ticks(2);
  App(kAppEnd);
  ASSERT_EQ(g_records.size(), 4u);
  EXPECT_EQ(g_records[2].kind, EXERCISE_RECORD_AUTO_STRIDE);
  EXPECT_EQ(g_records[2].U16(0), 1090);  // run stride
  EXPECT_EQ(g_records[2].U16(2), 670);   // walk stride
  EXPECT_EQ(g_records[3].kind, EXERCISE_RECORD_SUMMARY);
}

TEST_F(SessionWiringTest, ARecognisedRunTheUserTakesUpGetsAnAutomaticStart) {
  // Recognition running unseen, a run recognised (mode 15: the session
  // starts without a record), the user asked and starting the run.
  for (uint8_t s : {9, 12, 5}) mode_manager_process_signal(ctx_, s);
  EXPECT_EQ(algo_get_mode_manager(ctx_)->mode, 15);
  EXPECT_TRUE(track_exercise(ctx_));
  EXPECT_TRUE(g_records.empty());
  const uint32_t start_s = static_cast<uint32_t>(g_ms / 1000);
  Ticks(5);
  App(kAppStartRun);
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].kind, EXERCISE_RECORD_START);
  EXPECT_EQ(g_records[0].exercise_id, 2);  // the automatic kind of a run
  EXPECT_EQ(g_records[0].U32(0), start_s);
  // The same session goes on: its time counts from the recognition.
  Ticks(1);
  EXPECT_EQ(Session().stats.time_ms, 6'000u);
}

TEST_F(SessionWiringTest, ASessionIdEqualToTheLastOneMovesOn) {
  App(kAppStartRun);
  App(kAppEnd);
  App(kAppStartRun);  // same low byte of the real time
  ASSERT_GE(g_records.size(), 2u);
  EXPECT_EQ(g_records.front().session_id, 0x40);
  EXPECT_EQ(g_records.back().session_id, 0x41);
  EXPECT_EQ(stats_[254], 0x41);
}

}  // namespace
