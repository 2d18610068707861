// The compressed heart-rate record and the RR-interval codes: the record
// layouts' worked cases.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness_records/hrm_record.h"
#include "wellness_records/rr_codes.h"

// Writes the failed expression to stderr before aborting, because EXPECT_DEATH matches its pattern
// against what the dying process printed there.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assertion %s (%s:%d)\n", expression, file, line);
  std::abort();
}

namespace {

struct Entry {
  int hr_delta;
  unsigned time_delta;
  unsigned confidence;
  bool operator==(const Entry&) const = default;
};

class HrmRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { hrm_record_init(&state_, &HrmRecordTest::Publish, this); }
  // SetUp passes the fixture as the callback context, which is how this static function reaches
  // published_. The record is copied on arrival, so later checks do not depend on the storage
  // behind the pointer.
  static void Publish(void* self, uint32_t type, const void* record, size_t size) {
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 32u);
    static_cast<HrmRecordTest*>(self)->published_.push_back(
        *static_cast<const hrm_record_t*>(record));
  }
  // The entries written so far in the open (or the last published) record.
  std::vector<Entry> Entries(const hrm_record_t& r, int count) const {
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i) {
      const uint8_t e = r.entries[i];
      // The byte 0xA2 decodes to {2, 2, 2}: a low nibble of 2, then binary 10 in both upper pairs.
      // The change macro sign-extends its nibble, so 0xF reads as -1.
      out.push_back({HRM_ENTRY_HR_DELTA(e), HRM_ENTRY_TIME_DELTA(e), HRM_ENTRY_CONFIDENCE(e)});
    }
    return out;
  }
  // The heart rate rebuilt from the record's entries.
  static int Rebuilt(const hrm_record_t& r, int count) {
    int bpm = r.first_bpm;
    for (int i = 0; i < count; ++i) bpm += HRM_ENTRY_HR_DELTA(r.entries[i]);
    return bpm;
  }
  hrm_record_state_t state_;
  std::vector<hrm_record_t> published_;
};

// The repeated 70 at 1001 writes nothing; the step to 72 at 1002 then carries both seconds since
// the start, which gives the single entry {2, 2, 2}.
TEST_F(HrmRecordTest, SteadyThenAStepWritesOneEntry) {
  hrm_record_add(&state_, 1000, 70, 2);
  hrm_record_add(&state_, 1001, 70, 2);
  hrm_record_add(&state_, 1002, 72, 2);
  ASSERT_EQ(state_.index, 1);
  EXPECT_EQ(state_.record.start_s, 1000u);
  EXPECT_EQ(state_.record.first_bpm, 70);
  EXPECT_EQ(state_.record.flags, 2);
  EXPECT_EQ(Entries(state_.record, 1), (std::vector<Entry>{{2, 2, 2}}));
}

// An entry's change stops at +7, so +15 becomes 7 + 7 + 1. The first two entries have a time step
// of 0 and the last carries the second that passed.
TEST_F(HrmRecordTest, ALargeJumpIsSplitAtTheSameTime) {
  hrm_record_add(&state_, 1000, 60, 3);
  hrm_record_add(&state_, 1001, 75, 3);
  ASSERT_EQ(state_.index, 3);
  EXPECT_EQ(Entries(state_.record, 3), (std::vector<Entry>{{7, 0, 3}, {7, 0, 3}, {1, 1, 3}}));
  EXPECT_EQ(Rebuilt(state_.record, 3), 75);
  hrm_record_add(&state_, 1002, 50, 3);  // -25: -8, -8, -8, -1
  EXPECT_EQ(Rebuilt(state_.record, state_.index), 50);
}

// Three seconds is the longest step an entry holds, so the ten seconds become 3 + 3 + 3 + 1, with
// the change to 71 in the last entry.
TEST_F(HrmRecordTest, LongPausesWriteHoldEntries) {
  hrm_record_add(&state_, 1000, 70, 2);
  hrm_record_add(&state_, 1010, 71, 2);
  EXPECT_EQ(Entries(state_.record, 4),
            (std::vector<Entry>{{0, 3, 2}, {0, 3, 2}, {0, 3, 2}, {1, 1, 2}}));
  // A steady rate each second: a hold entry every three seconds.
  for (uint32_t t = 1011; t <= 1016; ++t) hrm_record_add(&state_, t, 71, 2);
  // Four entries plus one hold: an entry spans at most three seconds, so at least three of the six
  // steady seconds are not written yet.
  EXPECT_EQ(state_.index, 5);
}

TEST_F(HrmRecordTest, TimeGoingBackwardsClosesThePaddedRecord) {
  hrm_record_add(&state_, 1000, 70, 2);
  hrm_record_add(&state_, 1001, 72, 2);
  hrm_record_add(&state_, 999, 72, 2);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(Entries(published_[0], 1), (std::vector<Entry>{{2, 1, 2}}));
  for (int i = 1; i < HRM_RECORD_ENTRIES; ++i) EXPECT_EQ(published_[0].entries[i], 0);
  // The sample that closed the record is not lost: it opens the next one at its own, earlier time.
  EXPECT_EQ(state_.record.start_s, 999u);
  EXPECT_EQ(state_.index, 0);
}

TEST_F(HrmRecordTest, TwentySixEntriesPublishTheRecord) {
  hrm_record_add(&state_, 0, 60, 1);
  // The rate alternates 61, 60, 61 and so on, so each second forces one entry, and t = 26 writes
  // the twenty-sixth, ending on 60.
  for (uint32_t t = 1; t <= 26; ++t)
    hrm_record_add(&state_, t, static_cast<uint8_t>(60 + (t % 2)), 1);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(Rebuilt(published_[0], HRM_RECORD_ENTRIES), 60);
  // The sample that filled it also opens the next record.
  EXPECT_EQ(state_.index, 0);
  EXPECT_EQ(state_.record.start_s, 26u);
  // A new timebase closes it; 5 s is marked; off-grid times close again.
  EXPECT_EQ(hrm_record_set_timebase(&state_, 5), 0);
  EXPECT_EQ(published_.size(), 2u);
  // A refused value must leave 5 s in force; the flag bit of the next record checks that.
  EXPECT_EQ(hrm_record_set_timebase(&state_, 2), -22);
  hrm_record_add(&state_, 100, 80, 1);
  EXPECT_EQ(state_.record.flags & 4, 4);
  hrm_record_add(&state_, 103, 81, 1);
  EXPECT_EQ(published_.size(), 3u);
}

TEST(RrCodes, AroundTheRoundedMean) {
  const uint32_t m = rr_rounded_mean(801);  // (801 + 4) / 8 * 8 = 800
  EXPECT_EQ(m, 800u);
  EXPECT_EQ(rr_mean_byte(801), 100);
  struct Case {
    uint32_t rr;
    uint8_t code;
  };
  // The differences from 800 are 10, -10, 0, 800, -520 and -521. The first five equal a table
  // entry; the last lies below the whole table and so also gets index 0.
  for (const Case& c :
       {Case{790, 24}, Case{810, 22}, Case{800, 23}, Case{0, 47}, Case{1320, 0}, Case{1321, 0}}) {
    EXPECT_EQ(rr_code(m, c.rr), c.code) << c.rr;
  }
  // More than 800 ms shorter than the mean: code 0.
  EXPECT_EQ(rr_code(1000, 150), 0);
}

TEST(RrCodes, GapPairs) {
  uint8_t v[2];
  ASSERT_EQ(rr_gap_codes(3000, v), 0);
  EXPECT_EQ(v[0], 0x32);
  EXPECT_EQ(v[1], 59);
  ASSERT_EQ(rr_gap_codes(15 * 1024 + 1023, v), 0);
  EXPECT_EQ(v[0], 0x3F);
  EXPECT_EQ(rr_gap_codes(16 * 1024, v), -22);
}

}  // namespace

#include "wellness_records/exercise_session.h"

namespace {

class ExerciseSessionTest : public ::testing::Test {
 protected:
  // Starts session 7 at 10'000 ms, the base to which the time lap test adds its elapsed time. The
  // event and notification logs are emptied afterwards so that tests count their own; records_
  // keeps whatever the start wrote.
  void Start(exercise_settings_t settings) {
    const uint16_t swim = 0x101 | (25 << 9);
    exercise_hooks_t hooks{&Event, &Notify, &Publish, &Realtime, this};
    exercise_snapshot_t totals{};
    exercise_start(&s_, &settings, &swim, &hooks, 7, 10'000, 1'700'000'000'000ull, &totals, 0);
    events_.clear();
    notifications_.clear();
  }
  static void Event(void* self, uint32_t id) {
    static_cast<ExerciseSessionTest*>(self)->events_.push_back(id);
  }
  static void Notify(void* self, uint32_t id) {
    static_cast<ExerciseSessionTest*>(self)->notifications_.push_back(id);
  }
  static void Publish(void* self, uint32_t type, const void* record, size_t size) {
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(size, 41u);
    const auto* b = static_cast<const uint8_t*>(record);
    static_cast<ExerciseSessionTest*>(self)->records_.emplace_back(b, b + size);
  }
  static uint64_t Realtime(void*) { return 1'700'000'100'000ull; }
  size_t Count(uint32_t notification) const {
    size_t n = 0;
    for (uint32_t v : notifications_) n += v == notification;
    return n;
  }
  exercise_session_t s_;
  std::vector<uint32_t> events_, notifications_;
  std::vector<std::vector<uint8_t>> records_;
};

TEST_F(ExerciseSessionTest, DecimetGoalAtHalfWayOnceThenEachMultiple) {
  exercise_settings_t settings{};
  settings.goal_kind = EXERCISE_KIND_DECIMETS;
  settings.goal_amount = 1000;
  Start(settings);
  // The decimet goal is driven through exercise_update_calories. Half of 1000 is reached at 500,
  // and 700 and 999 must not notify again.
  for (uint32_t total : {300u, 499u, 500u, 700u, 999u}) exercise_update_calories(&s_, total);
  EXPECT_EQ(Count(12), 1u);  // half way, not counted
  EXPECT_EQ(s_.goal_count, 0);
  exercise_update_calories(&s_, 1000);
  EXPECT_EQ(s_.goal_count, 1);
  exercise_update_calories(&s_, 1999);
  EXPECT_EQ(s_.goal_count, 1);
  exercise_update_calories(&s_, 2000);
  EXPECT_EQ(s_.goal_count, 2);
  EXPECT_EQ(Count(12), 3u);
}

TEST_F(ExerciseSessionTest, TimeLapClosesAtItsAmountAndCarriesTheExcess) {
  exercise_settings_t settings{};
  settings.lap_kind = EXERCISE_KIND_TIME;
  settings.lap_amount = 60'000;
  settings.distance_units = 1;
  Start(settings);
  exercise_update_time(&s_, 10'000 + 50'000);
  // The start may already have left a record, so the check is that the newest one is no lap, not
  // that there is none.
  EXPECT_TRUE(records_.empty() || records_.back()[8] != EXERCISE_RECORD_LAP);
  exercise_update_time(&s_, 10'000 + 61'500);
  ASSERT_FALSE(records_.empty());
  const auto& lap = records_.back();
  EXPECT_EQ(lap[8], EXERCISE_RECORD_LAP);
  uint32_t lap_time = 0;
  std::memcpy(&lap_time, lap.data() + 13, sizeof(lap_time));
  EXPECT_EQ(lap_time, 60'000u);
  // The lap is cut at exactly 60'000 ms, so the next one began 1'500 ms before this update, at
  // 70'000.
  EXPECT_EQ(s_.lap_start_ms, 10'000u + 61'500u - 1'500u);
  EXPECT_EQ(s_.lap_stats.time_ms, 1'500u);
  EXPECT_EQ(s_.lap_number, 2);
  EXPECT_EQ(Count(11), 1u);
}

TEST_F(ExerciseSessionTest, IntervalsCycleTheirDefinitionsWithRepetitions) {
  exercise_settings_t settings{};
  settings.num_intervals = 3;
  for (uint8_t i = 0; i < 3; ++i) settings.intervals[i] = {10, i, 0};
  Start(settings);
  std::vector<std::pair<uint8_t, uint16_t>> marks;
  for (int i = 0; i < 3; ++i) {
    // Definition 0 is the current one when the first mark comes, so the marks lead to 1, 2 and
    // then 0 again with its repetition raised to 2.
    ASSERT_EQ(exercise_interval_mark(&s_, 20'000u + 10'000u * i), 1);
    uint16_t repetition = 0;
    // The repetition sits in the last two of the 41 bytes, 27 into the payload that follows the
    // 12-byte header.
    std::memcpy(&repetition, records_.back().data() + 12 + 27, sizeof(repetition));
    marks.push_back({records_.back()[12], repetition});
  }
  EXPECT_EQ(marks, (std::vector<std::pair<uint8_t, uint16_t>>{{1, 1}, {2, 1}, {0, 2}}));
}

TEST_F(ExerciseSessionTest, PausedUpdatesOnlyMoveTheSnapshotAndRecordsCarryTheHeader) {
  exercise_settings_t settings{};
  settings.exercise_id = 30;
  Start(settings);
  exercise_update_steps(&s_, 100);
  exercise_pause(&s_);
  exercise_update_steps(&s_, 150);
  exercise_resume(&s_);
  exercise_update_steps(&s_, 160);
  // 100 steps before the pause plus 10 after it: the 50 taken while paused moved the baseline from
  // 100 to 150 without being counted.
  EXPECT_EQ(s_.stats.steps, 110u);
  exercise_update_steps(&s_, 5);  // the counter restarted: its whole total counts
  EXPECT_EQ(s_.stats.steps, 115u);
  exercise_end(&s_, nullptr);
  ASSERT_GE(records_.size(), 3u);
  const auto& end = records_[records_.size() - 2];
  uint32_t t = 0, k = 0;
  std::memcpy(&t, end.data(), 4);
  std::memcpy(&k, end.data() + 4, 4);
  EXPECT_EQ(t, 1'700'000'100u);
  EXPECT_EQ(k, 5106u);
  EXPECT_EQ(end[8], EXERCISE_RECORD_END);
  EXPECT_EQ(end[9], 30);
  EXPECT_EQ(end[11], 7);
  EXPECT_EQ(records_.back()[8], EXERCISE_RECORD_SUMMARY);
}

TEST(ExerciseSessionDeathTest, StartWithoutSettingsIsFatal) {
  exercise_session_t s;
  const exercise_settings_t settings{};
  const uint16_t swim = 0;
  // The pattern is a regular expression, so the parentheses of the expanded NULL are escaped.
  EXPECT_DEATH(exercise_start(&s, nullptr, &swim, nullptr, 0, 0, 0, nullptr, 0),
               "generic_settings != \\(\\(void\\*\\)0\\)");
  EXPECT_DEATH(exercise_start(&s, &settings, nullptr, nullptr, 0, 0, 0, nullptr, 0),
               "swim_settings != ");
}

struct Packet {
  uint32_t time_s;
  std::vector<uint8_t> data;
};

// The packetizer clears its state, data included, right after the callback returns, so the bytes
// are copied here.
void KeepPacket(void* self, uint32_t time_s, const uint8_t data[RR_PACKET_BYTES]) {
  static_cast<std::vector<Packet>*>(self)->push_back({time_s, {data, data + RR_PACKET_BYTES}});
}

// The 6-bit values of a segment written at `offset` (count, mean, time).
std::vector<uint8_t> SegmentValues(const uint8_t* segment) {
  std::vector<uint8_t> out;
  const uint8_t* values = segment + ((segment[2] & 0x80) ? 4 : 3);
  // `bit` runs on from value to value, as values are packed without byte alignment: the second one
  // starts at bit 6 of the first byte.
  for (uint32_t i = 0, bit = 0; i < segment[0]; ++i) {
    uint8_t v = 0;
    for (int b = 0; b < 6; ++b, ++bit)
      v = static_cast<uint8_t>((v << 1) | ((values[bit / 8] >> (7 - bit % 8)) & 1));
    out.push_back(v);
  }
  return out;
}

TEST(RrPacketizer, SegmentsHoldCodesAndGapsAndFillAPacket) {
  std::vector<Packet> packets;
  rr_packetizer_t p;
  rr_packetizer_init(&p, &KeepPacket, &packets);
  uint64_t t = 100'123;  // 123 ms into its second
  rr_packetizer_process(&p, t, 0);
  EXPECT_EQ(p.time_byte, (123 + 4) / 8);
  // Beats 800 ms apart, one 790 and one 810, then a 3000 ms gap.
  for (uint32_t dt : {800u, 800u, 790u, 810u, 800u}) rr_packetizer_process(&p, t += dt, 0);
  rr_packetizer_process(&p, t += 3000, 0);
  // Five intervals and the two values of the gap. 3000 ms is past the 1950 ms limit, so it counts
  // as a gap even without the flag.
  ASSERT_EQ(p.value_count, 7);
  EXPECT_EQ(p.pending[5], 0x32);
  EXPECT_EQ(p.pending[6], 59);
  // Enough beats to close segments and deliver the packet.
  for (int i = 0; i < 400 && packets.empty(); ++i) rr_packetizer_process(&p, t += 800, 0);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].time_s, 100u);
  const uint8_t* first = packets[0].data.data();
  // 790 and 810 cancel out, so the mean stays 800 and its byte is (800 + 4) / 8.
  EXPECT_EQ(first[1], 100);  // mean byte: 800 ms
  const std::vector<uint8_t> values = SegmentValues(first);
  ASSERT_GE(values.size(), 7u);
  EXPECT_EQ(std::vector<uint8_t>(values.begin(), values.begin() + 7),
            (std::vector<uint8_t>{23, 23, 24, 22, 23, 0x32, 59}));
}

}  // namespace
