// The location service over recording providers, on the simulated steady
// clock: the Smart cycle from Local through Offload to Offload-Monitoring
// with paired fixes, the source byte and delivery per mode, the engine
// flags, the consumer's intervals, the mode listener, the fallback of both
// streams on a dropped offload subscription and the telemetry atom.

#include "vek/mf_services/location/location_service.h"

#include <deque>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/location_fakes.h"

namespace vek::mf_services::location {
namespace {

using gnss::LocationMultiplexer;
using gnss::Subscription;
using testing::FakeLocationProvider;
using testing::FakeMeasurementProvider;
using testing::QueueRouter;
using State = LocationMultiplexer::State;
using Source = LocationMultiplexer::LocationSource;

// One simulated second on the steady clock. Timers are checked in these units, so a 2 s interval
// shows up as 65536 ticks and a timer's edge can be approached to within one tick.
constexpr uint64_t kTicksPerSecond = 32768;
// Distance between the two time scales the engines stamp their measurements with. LocalData
// subtracts it and OffloadData does not. The LL suffix keeps the product in 64 bits, as a plain
// int would overflow.
constexpr int64_t kGpsToUtcOffsetNs = 315964782LL * 1000000000LL;
constexpr int64_t kFirstSecond = 1700000000;

// Plays both sides of the service: four fake engines below it and one consumer above it. Members
// are built in the order written and destroyed in reverse, so the setting, the fakes, the router
// and the telemetry members all exist before service_ and outlive it.
class LocationServiceFixture : public ::testing::Test {
 protected:
  // The members, service included, are already built when this body runs, so the clock is reset
  // after construction but before Setup. The last Run handles whatever the setup queued, and each
  // test starts with an empty queue.
  LocationServiceFixture() {
    testing::ResetClock();
    service_.SetRouter(&router_);
    service_.Setup();
    service_.location_provider().SetHandlers(
        [this](Subscription s) { consumer_status_.push_back(s); },
        [this](chreGnssLocationEvent* event) {
          // The event is copied before it is released, because the pointer goes back to its engine
          // on the next line. The tests look at the copies long after that.
          delivered_.push_back(*event);
          service_.location_provider().Release(event);
        });
    // These handlers ignore the measurement events and give none back. The tests subscribe the
    // consumer to the location stream only.
    service_.measurement_provider().SetHandlers([](Subscription) {},
                                                [](gnss::ChreGnssDataEventWrapper) {});
    Run();
  }

  void Run() { router_.Run({&service_}); }
  // Moves in steps of one second and handles messages after each, so a timer that is restarted
  // while a message is handled counts from that second and not from the end of one long jump.
  // AdvanceSeconds(31) is 31 steps of 32768 ticks.
  void AdvanceSeconds(uint64_t seconds) {
    for (uint64_t i = 0; i < seconds; ++i) {
      hostsim::VirtualClock::Get().AdvanceBy(kTicksPerSecond);
      Run();
    }
  }
  // One jump of any size, used with a single tick to step just past the edge of a timer.
  void AdvanceTicks(uint64_t ticks) {
    hostsim::VirtualClock::Get().AdvanceBy(ticks);
    Run();
  }
  // Queues are drained before this returns, so a test can look at the engines' subscriptions
  // straight away.
  void SubscribeConsumer(gnss::Ticks interval = std::chrono::seconds(1)) {
    service_.location_provider().DoUpdateSubscription(Subscription::kOn, interval);
    Run();
  }

  // The service gets a raw pointer, so the event lives in a deque, where adding more elements does
  // not move the earlier ones; a vector could reallocate under the service. The new element starts
  // zeroed, so a 1 or 2 later found in reserved[0] was written by the service. Position and
  // altitude are constant; just time and accuracy vary.
  chreGnssLocationEvent* Fix(int64_t second, float accuracy_m) {
    chreGnssLocationEvent& event = fixes_.emplace_back();
    // Milliseconds: second 1700000000 becomes 1700000000000.
    event.timestamp = static_cast<uint64_t>(second * 1000);
    event.latitude_deg_e7 = 473977000;
    event.longitude_deg_e7 = 85456000;
    event.accuracy = accuracy_m;
    event.altitude = 420.0f;
    return &event;
  }
  // Makes a measurement event with `count` equal C/N0 readings, stamped on the local engine's time
  // scale. Second 1700000000 gives 1384035218 s in nanoseconds, while OffloadData leaves the same
  // second unshifted, so the service has to bring the two together to pair them.
  gnss::ChreGnssDataEventWrapper LocalData(int64_t second, size_t count, float cn0) {
    chreGnssDataEvent& event = data_.emplace_back();
    std::vector<chreGnssMeasurement>& measurements = measurements_.emplace_back(count);
    for (chreGnssMeasurement& m : measurements) m.c_n0_dbhz = cn0;
    // The count field has eight bits, so `count` must stay at or below 255 to match the vector.
    event.measurement_count = static_cast<uint8_t>(count);
    event.clock.time_ns = second * 1000000000LL - kGpsToUtcOffsetNs;
    event.measurements = measurements.data();
    return {&event, measurements.data()};
  }
  // One reading, stamped without the offset, which is the shape the offload location service gives
  // its own data events.
  gnss::ChreGnssDataEventWrapper OffloadData(int64_t second, float cn0) {
    chreGnssDataEvent& event = data_.emplace_back();
    std::vector<chreGnssMeasurement>& measurements = measurements_.emplace_back(1);
    measurements[0].c_n0_dbhz = cn0;
    event.measurement_count = 1;
    event.clock.time_ns = second * 1000000000LL;
    event.measurements = measurements.data();
    return {&event, measurements.data()};
  }

  // One second of both engines agreeing (only the engines that are on).
  void FeedSecond(int64_t second, float local_accuracy_m = 3.0f) {
    // Both engines' events go in before the single Run, local ahead of offload, so the service
    // finds a full pair waiting. An engine that is switched off delivers nothing, which lets the
    // same helper serve each state.
    if (local_location_.subscribed) local_location_.Deliver(Fix(second, local_accuracy_m));
    if (local_measurement_.subscribed) local_measurement_.Deliver(LocalData(second, 4, 25.0f));
    if (offload_location_.subscribed) offload_location_.Deliver(Fix(second, 4.0f));
    if (offload_measurement_.subscribed) offload_measurement_.Deliver(OffloadData(second, 30.0f));
    Run();
  }
  // Feeds a pair every second for `seconds` seconds.
  void FeedFor(int seconds) {
    // Feeds first and moves the clock afterwards: FeedFor(29) delivers at 0 to 28 s and leaves the
    // clock at 29 s with nothing fed for that second yet. The dwell arithmetic in the tests
    // depends on this order.
    for (int i = 0; i < seconds; ++i) {
      FeedSecond(second_++);
      AdvanceSeconds(1);
    }
  }

  // Starts at 3, the mode the Smart cycle test runs in without setting anything.
  rpc_services::settings::Setting<long long> mode_{"TestLocationServiceMode", 3};
  FakeLocationProvider local_location_;
  FakeMeasurementProvider local_measurement_;
  FakeLocationProvider offload_location_;
  FakeMeasurementProvider offload_measurement_;
  QueueRouter router_;
  std::vector<gnss::LocationTelemetry::Stats> telemetry_;
  // Result the telemetry callback hands back to the service; a test sets it to false to play a
  // failed log.
  bool telemetry_result_ = true;
  LocationService service_{local_location_,
                           local_measurement_,
                           offload_location_,
                           offload_measurement_,
                           rpc_services::settings::ReadOnlySetting<long long>(mode_),
                           [this](const gnss::LocationTelemetry::Stats& stats) {
                             telemetry_.push_back(stats);
                             return telemetry_result_;
                           }};
  std::vector<Subscription> consumer_status_;
  std::vector<chreGnssLocationEvent> delivered_;
  // Owns the fixes for the whole test, also after the service has released them, so a release only
  // has to be counted by the fake.
  std::deque<chreGnssLocationEvent> fixes_;
  std::deque<chreGnssDataEvent> data_;
  std::deque<std::vector<chreGnssMeasurement>> measurements_;
  // Next second to feed. It moves with the clock inside FeedFor, but a lone FeedSecond(second_++)
  // moves it alone.
  int64_t second_ = kFirstSecond;
};

// Timeline in simulated seconds: Local until the dwell ends, evaluation seen at 31, Offload from
// the pair fed at 31, monitoring seen at 212, then the link drop. Each FeedFor count continues
// from the one before.
TEST_F(LocationServiceFixture, SmartCycleFromLocalToOffloadMonitoringAndFallback) {
  SubscribeConsumer();
  EXPECT_EQ(consumer_status_, std::vector{Subscription::kOn});
  EXPECT_EQ(service_.location_multiplexer().state(), State::kLocal);
  EXPECT_TRUE(local_location_.subscribed && offload_location_.subscribed);
  EXPECT_TRUE(local_measurement_.subscribed && offload_measurement_.subscribed);

  // Leaves the clock at 29 s, still inside the dwell.
  FeedFor(29);
  EXPECT_EQ(service_.location_multiplexer().state(), State::kLocal);
  ASSERT_FALSE(delivered_.empty());
  EXPECT_EQ(delivered_.back().reserved[0], 1);  // local source, local events
  // Feeds at 29 and 30 s and ends at 31 s. The timer has run out by then, but no pair has been fed
  // since, so the state is the evaluation itself.
  FeedFor(2);
  // The 30 s dwell is over; the next pair passes the start evaluation.
  EXPECT_EQ(service_.location_multiplexer().state(), State::kLocalEvaluatingOffload);
  FeedFor(1);
  EXPECT_EQ(service_.location_multiplexer().state(), State::kOffload);
  EXPECT_EQ(service_.location_source(), Source::kOffload);
  EXPECT_FALSE(local_location_.subscribed);
  EXPECT_EQ(service_.measurement_multiplexer().state(), State::kOffload);

  // Cleared so that the source byte checked below can only come from a fix delivered in Offload.
  delivered_.clear();
  // Offload began at 31 s, so this ends at 210 s, 179 s into it, with the state unchanged. Two
  // more seconds reach 212 s and monitoring has begun, with the local engine on again.
  FeedFor(178);
  EXPECT_EQ(service_.location_multiplexer().state(), State::kOffload);
  ASSERT_FALSE(delivered_.empty());
  EXPECT_EQ(delivered_.back().reserved[0], 2);
  FeedFor(2);
  EXPECT_EQ(service_.location_multiplexer().state(), State::kOffloadMonitoring);
  EXPECT_TRUE(local_location_.subscribed);

  // 7.0 m is not below the threshold: no continuation timer; 6.9 m is.
  local_location_.Deliver(Fix(second_, 7.0f));
  Run();
  EXPECT_FALSE(service_.location_multiplexer().state_timer_running());
  local_location_.Deliver(Fix(second_, 6.9f));
  Run();
  EXPECT_TRUE(service_.location_multiplexer().state_timer_running());

  // The phone's link drops: both streams fall back to local.
  offload_location_.ReportStatus(Subscription::kOff);
  // Both drops are reported before Run, so one pass takes the two streams to their forced state.
  offload_measurement_.ReportStatus(Subscription::kOff);
  Run();
  EXPECT_EQ(service_.location_multiplexer().state(), State::kForcedLocal);
  EXPECT_EQ(service_.measurement_multiplexer().state(), State::kForcedLocal);
  EXPECT_EQ(service_.location_source(), Source::kLocal);
  EXPECT_TRUE(local_location_.subscribed && local_measurement_.subscribed);
  EXPECT_EQ(service_.CollectTelemetry().transitions_to_offload, 1);
  // A second collection right after the first still sees its count, so collecting must not clear
  // the transition counters.
  EXPECT_EQ(service_.CollectTelemetry().transitions_to_local, 2);
}

TEST_F(LocationServiceFixture, ComprehensiveModeDeliversBothEnginesWithTheirSource) {
  // Set before subscribing; the message it posts is handled by the Run inside SubscribeConsumer.
  mode_.SetValue(4);
  SubscribeConsumer();
  // Same timeline as the Smart cycle: evaluation by 31 s, then the pair fed at 31 s moves the
  // state to Offload.
  FeedFor(32);
  ASSERT_EQ(service_.location_multiplexer().state(), State::kOffload);
  EXPECT_TRUE(local_location_.subscribed);  // mode 4 keeps the local engine on
  delivered_.clear();
  FeedSecond(second_++);
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[0].reserved[0], 1);
  EXPECT_EQ(delivered_[1].reserved[0], 2);
}

TEST_F(LocationServiceFixture, ASecondSubscribeBeforeTheStatusReportSendsNothing) {
  // The fake now holds back its confirmation, so the service stays in the time between asking for
  // the engine and hearing that it is on.
  local_location_.auto_status = false;
  SubscribeConsumer();
  EXPECT_EQ(local_location_.CountUpdates(Subscription::kOn), 1u);
  // Local-EvaluatingOffload asks for the local engine again after 30 s.
  AdvanceSeconds(31);
  // Without this check the count below would prove nothing: the state shows that the point of the
  // second request was reached, while the engine still saw one.
  EXPECT_EQ(service_.location_multiplexer().state(), State::kLocalEvaluatingOffload);
  EXPECT_EQ(local_location_.CountUpdates(Subscription::kOn), 1u);
}

TEST_F(LocationServiceFixture, EventsAreGivenBackToTheEngineThatMadeThem) {
  SubscribeConsumer();
  FeedSecond(second_++);
  // Local source: the offload fix goes straight back to its engine, the
  // local one comes back through the consumer's release.
  EXPECT_EQ(offload_location_.released, 1);
  EXPECT_EQ(local_location_.released, 1);
  // The fixture's measurement handler releases nothing, so both of these returns come from the
  // service itself.
  EXPECT_EQ(local_measurement_.released, 1);
  EXPECT_EQ(offload_measurement_.released, 1);
  // Two fixes before the service runs: the first is replaced and returned.
  local_location_.Deliver(Fix(second_, 3.0f));
  local_location_.Deliver(Fix(second_ + 1, 3.0f));
  // Counted before Run: the second Deliver itself gives the first fix back, taking the count from
  // 1 to 2. Handling the remaining fix then brings 3.
  EXPECT_EQ(local_location_.released, 2);
  Run();
  EXPECT_EQ(local_location_.released, 3);
}

TEST_F(LocationServiceFixture, TheConsumersIntervalAlsoSetsTheImplicitMeasurementInterval) {
  SubscribeConsumer(std::chrono::seconds(2));
  // 2 s at 32768 ticks per second. The consumer named an interval for location alone, and the
  // measurement stream follows it.
  EXPECT_EQ(service_.location_interval(), gnss::Ticks(65536));
  EXPECT_EQ(service_.measurement_interval(), gnss::Ticks(65536));
  EXPECT_EQ(local_location_.updates.back(), std::make_pair(Subscription::kOn, gnss::Ticks(65536)));
  service_.location_provider().DoUpdateSubscription(Subscription::kOff, gnss::Ticks(0));
  Run();
  // With the consumer gone the measurement interval falls back to one second.
  EXPECT_EQ(service_.measurement_interval(), gnss::Ticks(32768));
  EXPECT_EQ(service_.location_multiplexer().state(), State::kDisabled);
  EXPECT_FALSE(local_location_.subscribed || offload_location_.subscribed);
}

TEST_F(LocationServiceFixture, AnUnsubscribeOfAnIdleStreamGetsNoStatusReport) {
  service_.location_provider().DoUpdateSubscription(Subscription::kOff, gnss::Ticks(0));
  Run();
  EXPECT_TRUE(consumer_status_.empty());
  SubscribeConsumer();
  service_.location_provider().DoUpdateSubscription(Subscription::kOff, gnss::Ticks(0));
  Run();
  // ElementsAre also fixes the length, so a late report for the first, idle unsubscribe would fail
  // here.
  EXPECT_THAT(consumer_status_, ::testing::ElementsAre(Subscription::kOn, Subscription::kOff));
}

TEST_F(LocationServiceFixture, ModeChangesPostOnlyForKnownModes) {
  // The setting calls its listener inside SetValue, so the queue can be examined without a Run; 0
  // and 6 leave it empty.
  mode_.SetValue(0);
  mode_.SetValue(6);
  EXPECT_TRUE(router_.PendingTypes().empty());
  mode_.SetValue(1);
  EXPECT_THAT(router_.PendingTypes(), ::testing::ElementsAre(static_cast<MessageType>(
                                          gnss::LocationMessageType::kLocationOperatingModeLocal)));
  Run();
}

TEST_F(LocationServiceFixture, AnOffloadUnsubscribedReportWhenNotSubscribedPostsNothing) {
  offload_location_.ReportStatus(Subscription::kOff);
  EXPECT_TRUE(router_.PendingTypes().empty());
}

TEST_F(LocationServiceFixture, LocalDataWithThreeMeasurementsHasNoCn0) {
  SubscribeConsumer();
  // Three local readings of 40 leave the local mean at 0, not 40, while the single offload reading
  // of 30 counts in full. All four events belong to one second and are in place before Run.
  local_measurement_.Deliver(LocalData(second_, 3, 40.0f));
  offload_measurement_.Deliver(OffloadData(second_, 30.0f));
  local_location_.Deliver(Fix(second_, 3.0f));
  offload_location_.Deliver(Fix(second_, 3.0f));
  Run();
  EXPECT_FLOAT_EQ(service_.CollectTelemetry().mean_local_cn0, 0.0f);
  EXPECT_FLOAT_EQ(service_.CollectTelemetry().mean_offload_cn0, 30.0f);
}

TEST_F(LocationServiceFixture, TheTelemetryAtomFollowsEveryFiveMinutes) {
  // Exactly 300 s is not enough; the timer fires one tick later, at 9830401 ticks after the reset.
  // The next period starts there, so the second half again needs 300 s and one tick. No consumer
  // is subscribed, so the timer does not depend on one.
  AdvanceSeconds(300);
  EXPECT_TRUE(telemetry_.empty());
  telemetry_result_ = false;  // a failed log is logged, the timer goes on
  AdvanceTicks(1);
  ASSERT_EQ(telemetry_.size(), 1u);
  AdvanceSeconds(300);
  AdvanceTicks(1);
  EXPECT_EQ(telemetry_.size(), 2u);
}

}  // namespace
}  // namespace vek::mf_services::location
