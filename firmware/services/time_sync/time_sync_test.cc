/*
 * Drives the service through a fake transport and a virtual clock: a request goes in with Send,
 * and Take shows whether a reply came out. Time moves only when a test advances it, so replies can
 * be compared exactly. The refusal counter belongs to the process and not to the fixture, so it is
 * compared with an earlier reading.
 */
#include "vek/mf_services/time_sync/time_sync_service.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "link_doubles.h"
#include "pw_log/host_sink.h"
#include "vek/chrono/steady_clock.h"
#include "vek/stats/stat_variable.h"

namespace vek::mf_services::time_sync {
namespace {

using hardware::ambiq::apollo5::ClockSource;
using hardware::ambiq::apollo5::SteadyClockInternal;
using shared::data_link::testing::Bytes;
using shared::data_link::testing::FakeTransport;
using shared::data_link::testing::ToBytes;

class TimeSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    // Must precede Setup, which stops on a null transport.
    service_.set_transport(&transport_);
    service_.Setup();
  }
  bool Send(const Bytes& request) {
    return transport_.Deliver(TimeSyncService::kMessageService, TimeSyncService::kChannel, request);
  }

  FakeTransport transport_;
  TimeSyncService service_;
};

TEST_F(TimeSyncTest, AnswersWithTheRequestBytesAndNanoseconds) {
  const int64_t start = chrono::SteadyClock::now().time_since_epoch().count();
  hostsim::VirtualClock::Get().AdvanceBy(32768);
  const int64_t ticks = chrono::SteadyClock::now().time_since_epoch().count();
  ASSERT_EQ(ticks - start, 32768);
  ASSERT_TRUE(Send(ToBytes({1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})));
  const std::optional<Bytes> reply = transport_.Take(31);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->size(), 17u);
  EXPECT_EQ(Bytes(reply->begin(), reply->begin() + 9),
            ToBytes({1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  uint64_t nanoseconds = 0;
  // Rebuilds the little-endian time from reply bytes 16 down to 9, highest byte first.
  for (int i = 7; i >= 0; --i) {
    nanoseconds = (nanoseconds << 8) | static_cast<uint8_t>((*reply)[9 + i]);
  }
  EXPECT_EQ(nanoseconds, TimeSyncService::TicksToNanoseconds(static_cast<uint64_t>(ticks)));
  // 32768 * 1953125 / 64 is exactly one second, while a single tick is 30517.578 ns and the
  // integer division drops the fraction.
  EXPECT_EQ(TimeSyncService::TicksToNanoseconds(32768), 1000000000u);
  EXPECT_EQ(TimeSyncService::TicksToNanoseconds(1), 30517u);
}

TEST_F(TimeSyncTest, MalformedRequestsGetNoReply) {
  // One byte too short, one too long, then the right size with versions 0 and 2, on either side of
  // the accepted 1.
  for (const Bytes& request :
       {ToBytes({1, 2, 3, 4, 5, 6, 7, 8}), ToBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
        ToBytes({0, 2, 3, 4, 5, 6, 7, 8, 9}), ToBytes({2, 2, 3, 4, 5, 6, 7, 8, 9})}) {
    ASSERT_TRUE(Send(request));
  }
  EXPECT_FALSE(transport_.Take(31).has_value());
}

uint32_t StatValue(const char* name) {
  const stats::StatVariableBase* v = stats::StatVars::Find(name);
  if (v == nullptr) return 0;
  char text[16];
  v->to_cstring(text, sizeof(text));
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

TEST_F(TimeSyncTest, RefusedRequestsAreCountedAndLoggedOnceAMinute) {
  pw::log_host::ScopedCapture log;
  // Other tests in the same process may already have added refusals, so only the increase is
  // checked.
  const uint32_t refused = StatValue("tsync::refused");
  for (size_t size = 0; size < 200; ++size) {
    if (size != TimeSyncService::kRequestSize) {
      // Every byte is 1, so the version would pass and the size alone causes the refusal. Size 0
      // is included.
      ASSERT_TRUE(Send(Bytes(size, std::byte{1})));
    }
  }
  // Sizes 0 to 199 are 200 messages, less the one valid size.
  EXPECT_EQ(StatValue("tsync::refused"), refused + 199);
  EXPECT_EQ(log.Count("Received unexpected message size"), 1u) << log.Text();
  // A good request is still answered.
  ASSERT_TRUE(Send(ToBytes({1, 2, 3, 4, 5, 6, 7, 8, 9})));
  EXPECT_TRUE(transport_.Take(31).has_value());
}

}  // namespace
}  // namespace vek::mf_services::time_sync
