// The statistics service: atom records byte for byte, and the telemetry
// schedule on the virtual clock (the steady timers on the simulated STIMER).

#include "vek/mf_services/stats/stats_service.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/router.h"

namespace vek::mf_services::stats {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class RecordingSender : public ap::BufferedApSenderInterface {
 public:
  // Joins the pieces of one call into a single entry, so a test can compare a whole record and
  // count calls by the size of the list. The bytes are copied, so the entry does not depend on the
  // caller's buffers.
  void DoEnqueue(std::initializer_list<Record> records) override {
    Bytes joined;
    for (const Record& record : records) {
      const auto* bytes = static_cast<const uint8_t*>(record.data);
      joined.insert(joined.end(), bytes, bytes + record.size);
    }
    std::lock_guard lock(mutex_);
    enqueued_.push_back(std::move(joined));
  }
  void DoRequestFlush() override {}
  // Returns a copy made under the lock, so the caller can inspect it while further records arrive.
  std::vector<Bytes> enqueued() {
    std::lock_guard lock(mutex_);
    return enqueued_;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> enqueued_;
};

// Producers are plain function pointers and cannot capture the fixture, so they leave their trace
// in globals, which the fixture's constructor clears for every test.
int g_runs = 0;
std::string g_order;

class StatsServiceTest : public ::testing::Test {
 protected:
  StatsServiceTest() {
    using namespace hardware::ambiq::apollo5;
    // The simulator, clock and timer state outlive a single test, so they are reset first and only
    // then enabled on the 32 kHz source.
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    g_runs = 0;
    g_order.clear();
    dispatcher_.AddServiceRoutes();
  }

  size_t Queued() {
    msgframework::QueueLList::Statistics statistics;
    dispatcher_.queue().GetStatistics(&statistics);
    return statistics.depth;
  }
  // Asks for the depth before each dispatch, so DispatchOne is not called on an empty queue.
  void Drain() {
    while (Queued() > 0) dispatcher_.DispatchOne();
  }
  // Takes an offset from start_, not an absolute time; one steady-clock tick moves the virtual
  // clock by one count.
  static void AdvanceTo(chrono::SteadyClock::duration since_start) {
    hostsim::VirtualClock::Get().AdvanceTo(start_ + static_cast<uint64_t>(since_start.count()));
  }

  // Only the first producer counts, so g_runs is the number of whole runs, while g_order shows the
  // sequence: one run adds "ab".
  static constexpr std::array<StatsService::Producer, 2> kProducers = {[] {
                                                                         ++g_runs;
                                                                         g_order += 'a';
                                                                       },
                                                                       [] { g_order += 'b'; }};

  static inline uint64_t start_ = 0;
  // Declaration order matters from here on: the service binds to sender_, and the dispatcher to
  // router_ and services_, so each must be constructed before its user.
  RecordingSender sender_;
  StatsService service_{sender_, kProducers};
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  msgframework::QueueDispatcher dispatcher_{"service_queue", router_, services_};
};

TEST_F(StatsServiceTest, RecordsCarryTheIdTheTypeCodesAndLittleEndianValues) {
  // 100001 is 0x000186A1, hence A1 86 01 00; then the field count 2, one type code per field, and
  // the values. 1.5f is 0x3FC00000, which ends the record as 00 00 C0 3F.
  ASSERT_EQ(service_.logAtom(100001u, 5, 1.5f), pw::OkStatus());
  ASSERT_EQ(service_.logAtom(7u, std::string("abc")), pw::OkStatus());
  ASSERT_EQ(service_.logAtom(0x01020304u, int64_t{-2}, 9), pw::OkStatus());
  // An empty string still takes its four length bytes, all zero, and the next value follows
  // directly: 4 + 1 + 2 + 4 + 4 = 15 bytes.
  ASSERT_EQ(service_.logAtom(3u, "", 0x7FFFFFFF), pw::OkStatus());
  const std::vector<Bytes> records = sender_.enqueued();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_THAT(records[0], ElementsAre(0xA1, 0x86, 0x01, 0x00, 0x02, 'I', 'F', 0x05, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0xC0, 0x3F));
  EXPECT_THAT(records[1],
              ElementsAre(0x07, 0, 0, 0, 0x01, 'S', 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63));
  // (int64, int) is 19 bytes.
  EXPECT_THAT(records[2], ElementsAre(0x04, 0x03, 0x02, 0x01, 0x02, 'L', 'I', 0xFE, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0, 0, 0));
  EXPECT_THAT(records[3],
              ElementsAre(0x03, 0, 0, 0, 0x02, 'S', 'I', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F));
}

TEST_F(StatsServiceTest, AnAtomOfFortyThreeFieldsIsOneRecord) {
  size_t length = 0;
  const auto record =
      vek::stats::serialize(100241u, &length, 1, 2.0f, 3.0f, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                            15, 16.0f, 17.0f, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30.0f,
                            31.0f, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42.0f, 43.0f);
  ASSERT_NE(record, nullptr);
  // Four id bytes and the count byte, then 43 type codes and 43 four-byte values: 220 bytes, which
  // is below the 252 of one sender message.
  EXPECT_EQ(length, 5u + 43u + 43u * 4u);
  EXPECT_EQ(record[4], 43);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[5]), 43),
            "IFFIIIIIIIIIIIIFFIIIIIIIIIIIIFFIIIIIIIIIIFF");
}

TEST_F(StatsServiceTest, TheTelemetryWrapperLogsThroughTheInstalledOutlet) {
  morvel::sensors::TelemetryWrapper::LogM47McuMemoryUsageReported(1, 2, 3);
  // The earlier call is dropped, not held back: after the outlet is installed, only the two later
  // atoms arrive.
  EXPECT_TRUE(sender_.enqueued().empty()) << "no outlet installed yet";
  SetAtomOutlet(&service_);
  morvel::sensors::TelemetryWrapper::LogM47McuMemoryUsageReported(1, 2, 3);
  morvel::sensors::TelemetryWrapper::LogVekVersionReported("v1");
  // The outlet is global and points at this fixture's service, so it must be cleared before the
  // fixture is destroyed. The checks come afterwards, so a failing ASSERT cannot skip this.
  SetAtomOutlet(nullptr);
  const std::vector<Bytes> records = sender_.enqueued();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_THAT(records[0], ElementsAre(0xFD, 0x86, 0x01, 0x00, 0x03, 'I', 'I', 'I', 1, 0, 0, 0, 2, 0,
                                      0, 0, 3, 0, 0, 0));
  EXPECT_THAT(records[1], ElementsAre(0xEB, 0x87, 0x01, 0x00, 0x01, 'S', 2, 0, 0, 0, 'v', '1'));
}

TEST_F(StatsServiceTest, AnAtomFromAnInterruptHandlerIsRefusedWithALog) {
  pw::log_host::ScopedCapture log;
  pw::Status status;
  hostsim::RunAsInterrupt([&] { status = service_.logAtom(100093u, 1, 2, 3); });
  EXPECT_EQ(status, pw::Status::FailedPrecondition());
  EXPECT_TRUE(sender_.enqueued().empty());
  EXPECT_EQ(log.Count("Atom 100093 refused: logged from an interrupt handler"), 1u);
}

TEST_F(StatsServiceTest, TelemetryRunsAt180sThenHourlyFromTheDeadlineNotFromTheDispatch) {
  // Taken just before Setup, so that the offsets passed to AdvanceTo count from the same instant
  // as the first deadline.
  start_ = hostsim::VirtualClock::Get().Now();
  service_.Setup();

  using std::chrono::seconds;
  const chrono::SteadyClock::duration tick(1);
  // One tick short of the deadline and then exactly on it pins the expiry to a single tick.
  AdvanceTo(kFirstTelemetryDelay - tick);
  EXPECT_EQ(Queued(), 0u);
  AdvanceTo(kFirstTelemetryDelay);
  // Expiry only queues the message; the producers do not run until Drain.
  EXPECT_EQ(Queued(), 1u);
  // The dispatcher is 20 s late with it.
  AdvanceTo(std::chrono::duration_cast<chrono::SteadyClock::duration>(seconds(200)));
  Drain();
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(g_order, "ab");

  // 180 s + 3600 s = 3780 s after the start. Had the period counted from the late dispatch at 200
  // s, the run would come at 3800 s and the check on the deadline would find an empty queue.
  const auto second = kFirstTelemetryDelay + kTelemetryPeriod;
  AdvanceTo(second - tick);
  EXPECT_EQ(Queued(), 0u);
  AdvanceTo(second);
  EXPECT_EQ(Queued(), 1u);
  AdvanceTo(second + kTelemetryPeriod);
  // The message from the second deadline is still waiting, so the timer re-arms without any
  // dispatch in between. Draining both brings the total to 1 + 2 = 3 runs.
  EXPECT_EQ(Queued(), 2u) << "the next run comes one period after the previous deadline";
  Drain();
  EXPECT_EQ(g_runs, 3);
}

TEST_F(StatsServiceTest, OtherMessageTypesAreIgnored) {
  // The next of its block, and its sender's.
  for (const MessageType type :
       {MessageTypeOf(kStatsService, 0x02), messages::stats_sender::kEnqueue}) {
    // Sent through the router, so the OK status shows that the message was accepted and that it is
    // Dispatch which ignores the type.
    ASSERT_EQ(router_.PostExternalAny(kServiceId, msgframework::Message(type)), pw::OkStatus());
  }
  Drain();
  EXPECT_EQ(g_runs, 0);
  EXPECT_TRUE(sender_.enqueued().empty());
}

}  // namespace
}  // namespace vek::mf_services::stats
