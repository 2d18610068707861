/*
 * Drives the live-pace recorder with hand-made seconds and decodes the records that reach the
 * site-data callback. The fixture starts a recording on its own state with a step total of 100,
 * Sample feeds one second, and Stop flushes the rest and returns the last record. Records gather
 * in a global list, so a test that starts a second recording clears it first. One test runs the
 * whole algorithm on a fake clock instead, to check that a run produces the same records.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/livepace.h"
#include "wellness/mode_manager.h"

// The assertion routine comes from mode_manager_test.cc in this binary.

namespace {

uint64_t g_ms = 1'700'000'000'000ull;
uint64_t Now() { return g_ms; }

// Decodes a record: four bytes of start time, one of entry count, then three bytes per entry.
struct Record {
  uint32_t type;
  std::vector<uint8_t> bytes;
  uint32_t time() const {
    uint32_t t;
    std::memcpy(&t, bytes.data(), 4);
    return t;
  }
  uint32_t count() const { return bytes[4]; }
  uint32_t entry(uint32_t i) const {
    return bytes[5 + 3 * i] | (bytes[6 + 3 * i] << 8) | (bytes[7 + 3 * i] << 16);
  }
  uint32_t steps(uint32_t i) const { return entry(i) & 7u; }
  uint32_t distance(uint32_t i) const { return (entry(i) >> 3) & 0x7FFu; }
  // Extends the sign of the six-bit field: 33 reads as -31 and 31 stays 31.
  int altitude(uint32_t i) const {
    int a = (entry(i) >> 16) & 0x3F;
    return a >= 32 ? a - 64 : a;
  }
};
std::vector<Record> g_records;
// The live-pace records (a run also writes its exercise-session records).
void OnSite(void*, uint32_t type, const void* p, size_t n) {
  // Skipping these keeps the record counts in the run test to live pace.
  if (type == 11) return;
  auto* b = static_cast<const uint8_t*>(p);
  g_records.push_back({type, std::vector<uint8_t>(b, b + n)});
}

class LivePaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_records.clear();
    g_ms = 1'700'000'000'000ull;
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    algo_set_site_data_callback_unsafe(ctx_, OnSite);
    state_ = {};
    start_recording_livepace(ctx_, &state_, 100, 0, 0);
  }
  void Sample(uint32_t t, uint32_t steps, uint32_t dist_cm = 0, int32_t alt = 0, uint8_t hold = 0,
              uint8_t counting = 1) {
    // Turns centimetres into 1/128 metre: 500 becomes 640, which the recorder turns back into 500.
    livepace_sample_t s = {t, dist_cm * 128u / 100u, steps, alt, hold, counting, 0};
    generate_livepace_records(ctx_, &state_, &s);
  }
  Record Stop() {
    stop_recording_livepace(ctx_, &state_);
    EXPECT_FALSE(g_records.empty());
    return g_records.empty() ? Record{} : g_records.back();
  }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
  livepace_state_t state_;
};

// The second sample for 1001 must leave the last step total at 102 as well as add no entry;
// otherwise the entry for 1002 would show 1 step instead of 2.
TEST_F(LivePaceTest, RepeatedSecondIsRecordedOnce) {
  Sample(1000, 101);
  Sample(1001, 102);
  Sample(1001, 103);
  Sample(1002, 104);
  Record r = Stop();
  EXPECT_EQ(r.type, 5u);
  // 5 header bytes and 16 entries of 3 bytes; a record has its full size even when partly filled.
  ASSERT_EQ(r.bytes.size(), 53u);
  EXPECT_EQ(r.time(), 1000u);
  EXPECT_EQ(r.count(), 3u);
  EXPECT_EQ(r.steps(2), 2u);  // 104 - 102
}

TEST_F(LivePaceTest, GapsUpToTenSecondsAreFilledBeyondThatANewRecordStarts) {
  Sample(1000, 101);
  Sample(1005, 101);  // four missing seconds, then the ending entry
  Record r = Stop();
  EXPECT_EQ(r.count(), 6u);
  EXPECT_EQ(r.steps(1), 2u);  // a gap entry without steps says 2
  EXPECT_EQ(r.steps(5), 2u);

  g_records.clear();
  start_recording_livepace(ctx_, &state_, 100, 0, 0);
  Sample(1000, 101);
  // One entry is present and the offset is 11, so the gap is 10: 1 + 10 fillers + the ending entry
  // make 12.
  Sample(1011, 101);  // ten missing seconds: filled
  EXPECT_EQ(Stop().count(), 12u);

  g_records.clear();
  start_recording_livepace(ctx_, &state_, 100, 0, 0);
  Sample(1000, 101);
  Sample(1012, 101);  // eleven: flushed, new record
  stop_recording_livepace(ctx_, &state_);
  ASSERT_EQ(g_records.size(), 2u);
  EXPECT_EQ(g_records[0].count(), 1u);
  EXPECT_EQ(g_records[1].time(), 1012u);
  EXPECT_EQ(g_records[1].count(), 1u);
}

TEST_F(LivePaceTest, EntryFieldsAreLimited) {
  Sample(1000, 106, 500, 40);   // 6 steps -> 4, altitude +40 -> 31
  // The step rise of 9 wraps to 1. The distance entry is 0, yet the stored total still moves back
  // to 400, which is why the next entry starts from 3000 - 400.
  Sample(1001, 115, 400, 40);   // 9 steps -> 1, distance back -> 0
  Sample(1002, 116, 3000, 40);  // 2600 cm -> 2047
  Record r = Stop();
  EXPECT_EQ(r.steps(0), 4u);
  EXPECT_EQ(r.altitude(0), 31);
  EXPECT_EQ(r.distance(0), 500u);
  EXPECT_EQ(r.steps(1), 1u);
  EXPECT_EQ(r.distance(1), 0u);
  EXPECT_EQ(r.distance(2), 2047u);
}

// The held totals become 101 and 103 on the base of 100. After the entry at 100 the differences
// are 1 and 2, and the counting sample at 104 adds 1.
TEST_F(LivePaceTest, HeldSecondsAreRecordedWhenThePedometerDecides) {
  Sample(1000, 100);
  Sample(1001, 100, 0, 0, 1);  // speculative: held
  Sample(1002, 100, 0, 0, 3);
  EXPECT_TRUE(g_records.empty());
  Sample(1003, 104);  // counting: held seconds get their hold values
  Record r = Stop();
  EXPECT_EQ(r.count(), 4u);
  EXPECT_EQ(r.steps(1), 1u);
  EXPECT_EQ(r.steps(2), 2u);
  EXPECT_EQ(r.steps(3), 1u);
}

TEST_F(LivePaceTest, SixteenEntriesMakeARecord) {
  // The sixteenth sample sends the first record without a stop; the seventeenth opens a new one at
  // 1016.
  for (uint32_t t = 0; t < 17; ++t) Sample(1000 + t, 100 + t);
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].count(), 16u);
  Record r = Stop();
  EXPECT_EQ(r.time(), 1016u);
  EXPECT_EQ(r.count(), 1u);
}

// The samples come from the algorithm's own ticks, not from Sample, so the fixture's state_ plays
// no part. Twenty seconds make one full record of 16 entries and 4 that wait until the mode
// changes.
TEST_F(LivePaceTest, ARunRecordsLivePaceEachSecond) {
  ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  ASSERT_EQ(algo_process_app_interaction(ctx_, 19), 0);  // start run
  EXPECT_TRUE(algo_get_mode_manager(ctx_)->live_pace);
  for (int i = 0; i < 20; ++i) {
    g_ms += 1000;
    ASSERT_EQ(algo_process_tick_unsafe(ctx_, 1000), 0);
  }
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].type, 5u);
  EXPECT_EQ(g_records[0].count(), 16u);
  mode_manager_process_request(ctx_, 0);  // back to all day: the rest is flushed
  ASSERT_EQ(g_records.size(), 2u);
  EXPECT_EQ(g_records[1].count(), 4u);
}

// The null context is never reached, as the assertion comes first. The pattern matches the
// asserted expression as text, so changing its spelling in the recorder breaks this test.
TEST(LivePaceDeathTest, NullSampleAsserts) {
  livepace_state_t s = {};
  EXPECT_DEATH(generate_livepace_records(nullptr, &s, nullptr), "input != \\(\\(void\\*\\)0\\)");
}

}  // namespace
