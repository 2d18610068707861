// Offload records: which types are posted, the record's bytes as the
// offload data provider reads them, and the CHRE timer wrapper.

#include <cstring>
#include <limits>

#include "chre/event.h"
#include "gtest/gtest.h"
#include "hmo/offload_update.h"
#include "hmo/timer.h"
#include "testing/hmo_test_util.h"

namespace {

using hmo::CanonicalType;
using hmo::DataTypeDerivation;

// Copies the bytes out, since the vector's data need not be aligned for T. The offset is not
// checked, so tests assert the record's size first or use known offsets.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

TEST(OffloadUpdate, PostedTypes) {
  // Both ends of each posted range and the types posted singly.
  for (int type : {101, 114, 301, 305, 308, 401, 404, 501, 701}) {
    EXPECT_EQ(hmo::MapCanonicalTypeToChreEventType(static_cast<CanonicalType>(type)), 0x8FFF)
        << type;
  }
  // Mostly the direct neighbours of those ranges, where an off-by-one in a bound would show.
  for (int type : {0, 115, 306, 307, 309, 310, 405, 502, 702, 901}) {
    EXPECT_EQ(hmo::MapCanonicalTypeToChreEventType(static_cast<CanonicalType>(type)), 0) << type;
  }
}

class OffloadTest : public hmo_test::ProviderFixture {
 protected:
  // The base fixture has to be set up before the receiving nanoapp can start on its harness. The
  // receiver must run before a test posts, as it records the events checked later.
  void SetUp() override {
    ProviderFixture::SetUp();
    ASSERT_NE(harness_.Start(provider_app_), 0);
  }
  nanoapp_test::RecordingNanoapp provider_app_{"offload", hmo::kOffloadDataProviderAppId,
                                               sizeof(hmo::OffloadUpdate)};
};

TEST_F(OffloadTest, ADurationRecordCarriesTheWorkoutAndEmptyStatistics) {
  const hmo::OffloadUpdate duration =
      hmo::ToDurationOffloadUpdate(CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION,
                                   DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION, 9'000,
                                   hmo::WorkoutState::kResume, 1'000, 5'000);
  hmo::OffloadUpdate rest = duration;
  rest.canonical_type = CanonicalType::CANONICAL_TYPE_REST_DURATION;
  // Both flags start at the opposite of the expected result, so a lambda that never ran would fail
  // the test.
  bool posted = false;
  bool rest_posted = true;
  Run([&] {
    posted = hmo::PostOffloadUpdate(duration);
    rest_posted = hmo::PostOffloadUpdate(rest);
  });
  EXPECT_TRUE(posted);
  EXPECT_FALSE(rest_posted);
  ASSERT_EQ(provider_app_.events.size(), 1u);
  EXPECT_EQ(provider_app_.events[0].event_type, 0x8FFF);
  const std::vector<uint8_t>& b = provider_app_.events[0].data;
  // The size and the offsets below pin the record's layout: a field added, moved or resized in
  // OffloadUpdate breaks the provider that reads these bytes.
  ASSERT_EQ(b.size(), 176u);
  EXPECT_EQ(At<uint32_t>(b, 0), 701u);
  EXPECT_EQ(At<uint32_t>(b, 4), 41u);
  EXPECT_EQ(At<uint64_t>(b, 16), 9'000u);
  EXPECT_EQ(b[112], 1);  // resume
  EXPECT_EQ(At<int64_t>(b, 120), 1'000);
  EXPECT_EQ(At<int64_t>(b, 128), 5'000);
  // The duration converter sets no accuracy, so this is the record's default.
  EXPECT_EQ(At<int32_t>(b, 136), 5);
  // Empty statistics: count, min, max, average at 24, 28, 32, 36 of each.
  EXPECT_EQ(At<int32_t>(b, 32 + 24), 0);
  // The integer statistics start at 32 and the float ones at 72. An empty minimum holds the
  // largest value of its type.
  EXPECT_EQ(At<int32_t>(b, 32 + 28), 2147483647);
  EXPECT_EQ(At<int32_t>(b, 32 + 32), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(At<float>(b, 72 + 28), 3.4028235e38f);
  // The empty float maximum is the smallest positive normal float, not the most negative one as in
  // the integer block.
  EXPECT_EQ(At<float>(b, 72 + 32), 1.1754944e-38f);
  EXPECT_EQ(At<float>(b, 72 + 36), 0.0f);
  for (size_t i = 144; i < 176; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST_F(OffloadTest, ValueRecordsAndTimers) {
  // After the type and derivation come segment 4, accuracy 2, timestamp 7 and the value. The
  // checks below find them at 8, 136 and, for the value, 28.
  hmo::MetricData<float> laps{CanonicalType::CANONICAL_TYPE_SWIM_LAPS,
                              DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL,
                              4,
                              2,
                              7,
                              12.5f};
  Run([&] { EXPECT_TRUE(hmo::PostOffloadUpdate(hmo::ToOffloadUpdate(laps))); });
  ASSERT_EQ(provider_app_.events.size(), 1u);
  const std::vector<uint8_t>& b = provider_app_.events[0].data;
  EXPECT_EQ(At<int32_t>(b, 8), 4);
  EXPECT_EQ(At<float>(b, 28), 12.5f);
  EXPECT_EQ(At<int32_t>(b, 136), 2);

  // A second SetTimer leaves the first running: both expire.
  hmo::ChreTimer timer;
  int expiries = 0;
  // The timer's own address is the cookie, so only events of this timer are counted.
  app_.handle_ = [&](uint32_t, uint16_t type, const void* cookie) {
    if (type == CHRE_EVENT_TIMER && cookie == &timer) ++expiries;
  };
  Run([&] {
    timer.SetTimer(1'000'000);
    timer.SetTimer(2'000'000);
  });
  // Three milliseconds cover both timers, set to one and two million nanoseconds.
  harness_.AdvanceBy(std::chrono::milliseconds(3));
  EXPECT_EQ(expiries, 2);
  EXPECT_TRUE(timer.IsSet());  // fired, not cancelled
  // IsSet turns false only through the cancel here, not through the expiry.
  Run([&] { timer.CancelTimer(); });
  EXPECT_FALSE(timer.IsSet());
}

}  // namespace
