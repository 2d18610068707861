/*
 * Checks what a summary's delivery publishes, when it flushes and what it sends again. FakeOutlet
 * records calls and hands back the timer cookie, which the tests pass to TimerExpired to play the
 * expiry. Summary builds records from three numbers and HighConf reads one field back from the
 * published bytes.
 */
#include "spo2/summary_delivery.h"

#include <gtest/gtest.h>

#include <vector>

namespace chre::spo2 {
namespace {

class FakeOutlet final : public RecordOutlet {
 public:
  void PublishRecord(uint8_t type, std::span<const uint8_t> bytes) override {
    // The span only refers to the caller's memory, so the bytes are copied to be compared after
    // the call.
    published.push_back({type, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  void FlushRecords() override { ++flushes; }
  uint32_t SetTimer(uint64_t duration_ns, const void* c) override {
    ++timers;
    duration = duration_ns;
    cookie = c;
    // 0xFFFFFFFF is the value SummaryDelivery takes as a failed timer; any other id counts as set.
    return refuse_timer ? 0xFFFFFFFF : 1;
  }
  struct Published {
    uint8_t type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Published> published;
  int flushes = 0, timers = 0;
  uint64_t duration = 0;
  const void* cookie = nullptr;
  bool refuse_timer = false;
};

// Fields not named here stay zero. Values go in low byte first, matching SummaryField: 905 becomes
// 0x89, 0x03.
SummaryRecord Summary(uint16_t average, uint16_t asleep, uint16_t high_conf) {
  SummaryRecord r{};
  auto put = [&](size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(kSummaryAverage, average);
  put(kSummaryMinutesAsleep, asleep);
  put(kSummaryHighConfMinutes, high_conf);
  return r;
}

uint16_t HighConf(const std::vector<uint8_t>& b) {
  return static_cast<uint16_t>(b[kSummaryHighConfMinutes] | (b[kSummaryHighConfMinutes + 1] << 8));
}

TEST(SummaryDeliveryTest, AValidSummaryIsFlushedAndSentAgainTenMinutesLater) {
  FakeOutlet outlet;
  SummaryDelivery d(outlet);
  // Valid through its average: 35 minutes are under 40 but over 30, and 905 reaches 900.
  d.OnSummary(Summary(905, 200, 35));
  ASSERT_EQ(outlet.published.size(), 1u);
  EXPECT_EQ(outlet.published[0].type, kSummaryRecordType);
  EXPECT_EQ(HighConf(outlet.published[0].bytes), 35);
  EXPECT_EQ(outlet.flushes, 1);
  EXPECT_EQ(outlet.duration, kSummaryResendNs);
  ASSERT_TRUE(d.resend_pending());

  EXPECT_TRUE(d.TimerExpired(outlet.cookie));
  ASSERT_EQ(outlet.published.size(), 2u);
  EXPECT_EQ(outlet.published[1].bytes, outlet.published[0].bytes);
  EXPECT_EQ(outlet.flushes, 1);  // the resend waits for the next flush
  EXPECT_FALSE(d.resend_pending());
  int other = 0;
  EXPECT_FALSE(d.TimerExpired(&other));
}

TEST(SummaryDeliveryTest, AnInvalidSummaryGoesWithoutHighConfidenceMinutesAndNoFlush) {
  FakeOutlet outlet;
  SummaryDelivery d(outlet);
  // Same record with the average one below the limit of 900, so 35 minutes no longer suffice. The
  // count goes out as 0, which also holds back the flush, while the resend is queued as usual.
  d.OnSummary(Summary(899, 200, 35));
  ASSERT_EQ(outlet.published.size(), 1u);
  EXPECT_EQ(HighConf(outlet.published[0].bytes), 0);
  EXPECT_EQ(outlet.flushes, 0);
  EXPECT_TRUE(d.resend_pending());
}

TEST(SummaryDeliveryTest, ASecondSummaryWhileOneWaitsIsSentButNotQueued) {
  FakeOutlet outlet;
  SummaryDelivery d(outlet);
  d.OnSummary(Summary(950, 300, 60));
  d.OnSummary(Summary(960, 310, 61));
  EXPECT_EQ(outlet.published.size(), 2u);
  // The second summary is published straight away but sets no timer, as the first still waits.
  EXPECT_EQ(outlet.timers, 1);
  d.TimerExpired(outlet.cookie);
  ASSERT_EQ(outlet.published.size(), 3u);
  EXPECT_EQ(HighConf(outlet.published[2].bytes), 60);  // the first one's copy
}

TEST(SummaryDeliveryTest, NoTimerMeansNoResend) {
  FakeOutlet outlet;
  outlet.refuse_timer = true;
  SummaryDelivery d(outlet);
  d.OnSummary(Summary(950, 300, 60));
  // Publishing comes before the timer is asked for, so a refusal costs only the resend.
  EXPECT_EQ(outlet.published.size(), 1u);
  EXPECT_FALSE(d.resend_pending());
}

}  // namespace
}  // namespace chre::spo2
