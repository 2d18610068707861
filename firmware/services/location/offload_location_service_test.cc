// The offload location service over a recording wear-comms double, on the
// simulated steady clock: start requests with the link up or once it comes
// up, acknowledgements, the 10 s retry, request ids per connection, opt-in
// and opt-out from workouts and the setting, link loss, and the events made
// from what the phone sends.

#include "vek/mf_services/location/offload_location_service.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/location_fakes.h"
#include "testing/offload_wire.h"

namespace vek::mf_services::location {
namespace {

using gnss::offload::OffloadController;
using testing::FakeWearComms;
using testing::QueueRouter;
using State = OffloadController::State;

// Ticks in one simulated second, so the 10 s retry lies at 327680 ticks.
constexpr uint64_t kTicksPerSecond = 32768;

// Stands in for the consumer of both streams and, through the fake wear comms, for the phone. The
// setting, the fake and the publisher come before service_ because it uses them, and its
// destructor still unregisters from the setting.
class OffloadServiceFixture : public ::testing::Test {
 protected:
  OffloadServiceFixture() {
    testing::ResetClock();
    // Must precede Setup and everything after it: without a router the service drops what it
    // posts. Setup then registers the listener that Connect uses.
    service_.SetRouter(&router_);
    service_.Setup();
    service_.location_provider().SetHandlers(
        [this](gnss::Subscription s) { location_status_.push_back(s); },
        [this](chreGnssLocationEvent* event) {
          // Copied and released at once, so the pool stays full for the tests that only look at
          // values.
          locations_.push_back(*event);
          service_.location_provider().Release(event);
        });
    service_.measurement_provider().SetHandlers(
        [this](gnss::Subscription s) { measurement_status_.push_back(s); },
        [this](gnss::ChreGnssDataEventWrapper event) {
          // The reading is taken out before the release, as the wrapper's memory returns to the
          // pool there.
          cn0_.push_back(event.measurements[0].c_n0_dbhz);
          service_.measurement_provider().Release(event);
        });
    Run();
  }

  void Run() { router_.Run({&service_}); }
  // One single jump followed by one Run, so a timer due within it is handled at the end of the
  // jump.
  void Advance(uint64_t seconds) {
    hostsim::VirtualClock::Get().AdvanceBy(seconds * kTicksPerSecond);
    Run();
  }
  void Connect() {
    wear_comms_.listener->OnWearCommsOffloadReady();
    Run();
  }
  // State 0 by default, the only one the service acts on.
  void Workout(uint8_t type, uint8_t state = 0) {
    publisher_.NotifyExerciseType({.timestamp = 0, .exercise_type = type, .workout_state = state});
    Run();
  }
  void Subscribe() {
    // Location is asked for first and both messages are queued before Run, which is why the tests
    // find location at requests[0] and C/N0 at requests[1].
    service_.location_provider().DoUpdateSubscription(gnss::Subscription::kOn,
                                                      std::chrono::seconds(1));
    service_.measurement_provider().DoUpdateSubscription(gnss::Subscription::kOn,
                                                         std::chrono::seconds(1));
    Run();
  }
  void Phone(const gnss::offload::testing::Wrapper& wrapper) {
    const std::vector<uint8_t> bytes = gnss::offload::testing::Encode(wrapper);
    // An ASSERT in a helper returns from the helper only: on failure the Run below is skipped, but
    // the calling test goes on.
    ASSERT_EQ(service_.local_endpoint().HandlePayload(pw::as_bytes(pw::span(bytes))),
              pw::OkStatus());
    Run();
  }

  // Starts as not opted out, so in most tests the workout type alone decides.
  rpc_services::settings::Setting<bool> opt_out_{"TestDynamicGnssOptOut", false};
  FakeWearComms wear_comms_;
  event_publisher::Publisher publisher_;
  QueueRouter router_;
  OffloadLocationService service_{wear_comms_,
                                  rpc_services::settings::ReadOnlySetting<bool>(opt_out_),
                                  publisher_, "0123456789abcdef0123456789abcdef01234567"};
  std::vector<gnss::Subscription> location_status_;
  std::vector<gnss::Subscription> measurement_status_;
  std::vector<chreGnssLocationEvent> locations_;
  std::vector<float> cn0_;
};

TEST_F(OffloadServiceFixture, RegistersBothEndpoints) {
  ASSERT_NE(wear_comms_.local, nullptr);
  EXPECT_EQ(wear_comms_.local->id_number, 131u);
  EXPECT_EQ(wear_comms_.remote_id_number, 132u);
  EXPECT_EQ(wear_comms_.remote_id, "/android/location_service");
}

TEST_F(OffloadServiceFixture, ASupportedWorkoutWithTheLinkUpStartsBothStreams) {
  Connect();
  Workout(1);
  Subscribe();
  // Reported before the phone has answered; the acknowledgements only arrive further down.
  EXPECT_EQ(location_status_, std::vector{gnss::Subscription::kOn});
  // One start per stream with ids 1 and 2 in the order of subscription. The acknowledgements below
  // repeat the data type and id of the request they answer, with a last argument of 1 for success.
  ASSERT_EQ(wear_comms_.requests.size(), 2u);
  EXPECT_TRUE(wear_comms_.requests[0].start);
  EXPECT_EQ(wear_comms_.requests[0].data_type, 1u);
  EXPECT_EQ(wear_comms_.requests[0].request_id, 1u);
  EXPECT_EQ(wear_comms_.requests[0].min_interval_ms, 1000u);
  EXPECT_EQ(wear_comms_.requests[1].data_type, 3u);
  EXPECT_EQ(wear_comms_.requests[1].request_id, 2u);
  EXPECT_LE(wear_comms_.requests[0].size, gnss::offload::kMaxOutgoingBytes);
  Phone(gnss::offload::testing::ResponseMessage(1, 1, 1, 1));
  Phone(gnss::offload::testing::ResponseMessage(1, 3, 2, 1));
  EXPECT_EQ(service_.location_controller().state(), State::kActive);
  EXPECT_EQ(service_.measurement_controller().state(), State::kActive);
}

TEST_F(OffloadServiceFixture, AFailedStartAcknowledgementStaysStartingAndRetriesAfterTenSeconds) {
  Connect();
  Workout(47);
  Subscribe();
  // The last argument, 0, makes this a refusal. The C/N0 start gets no answer at all, and both
  // cases end in the same retry.
  Phone(gnss::offload::testing::ResponseMessage(1, 1, 1, 0));
  EXPECT_EQ(service_.location_controller().state(), State::kStarting);
  Advance(10);
  // At exactly 10 s there are still just the two first requests; the retry comes with the next
  // tick.
  EXPECT_EQ(wear_comms_.requests.size(), 2u);
  hostsim::VirtualClock::Get().AdvanceBy(1);
  Run();
  ASSERT_EQ(wear_comms_.requests.size(), 4u);  // both streams retried
  EXPECT_TRUE(wear_comms_.requests[2].start);
  EXPECT_EQ(wear_comms_.requests[2].request_id, 3u);
}

TEST_F(OffloadServiceFixture, AnOptInWithTheLinkDownSendsItsStartOnConnection) {
  Subscribe();  // no workout yet: opted out
  // The subscription is remembered while opted out, without any request being sent.
  EXPECT_EQ(service_.location_controller().state(), State::kPrimed);
  Workout(2);
  EXPECT_FALSE(service_.location_controller().opted_out());
  // Opted in but with no link, the service holds its starts back. The connection alone then
  // releases both, numbered from 1.
  EXPECT_TRUE(wear_comms_.requests.empty());
  Connect();
  ASSERT_EQ(wear_comms_.requests.size(), 2u);
  EXPECT_EQ(wear_comms_.requests[0].request_id, 1u);
}

TEST_F(OffloadServiceFixture, RequestIdsRestartOnEveryConnectionAndLinkLossDrops) {
  Connect();
  Workout(4);
  Subscribe();
  // Only location is acknowledged, so the link loss meets one active and one starting stream; the
  // consumer gets kOff for both.
  Phone(gnss::offload::testing::ResponseMessage(1, 1, 1, 1));
  wear_comms_.listener->OnWearCommsOffloadUnavailable();
  Run();
  EXPECT_EQ(service_.location_controller().state(), State::kPrimed);
  EXPECT_EQ(location_status_.back(), gnss::Subscription::kOff);
  EXPECT_EQ(measurement_status_.back(), gnss::Subscription::kOff);
  wear_comms_.requests.clear();
  // The consumer does not subscribe again: the controllers kept its request, and reconnecting
  // alone sends two starts with ids 1 and 2.
  Connect();
  ASSERT_EQ(wear_comms_.requests.size(), 2u);
  EXPECT_EQ(wear_comms_.requests[0].request_id, 1u);
  EXPECT_EQ(wear_comms_.requests[1].request_id, 2u);
}

TEST_F(OffloadServiceFixture, WorkoutsAndTheSettingOptInAndOut) {
  Connect();
  Workout(1);
  Subscribe();
  Phone(gnss::offload::testing::ResponseMessage(1, 1, 1, 1));
  ASSERT_EQ(service_.location_controller().state(), State::kActive);
  // Same support class: nothing posted. An ended workout: ignored.
  Workout(2);
  // Type 9 would opt out at state 0; with state 1 it is ignored before the type is examined.
  Workout(9, /*state=*/1);
  EXPECT_EQ(service_.location_controller().state(), State::kActive);
  // Another type: opt out, the stream pauses with a stop.
  wear_comms_.requests.clear();
  Workout(9);
  EXPECT_EQ(service_.location_controller().state(), State::kPrimed);
  ASSERT_FALSE(wear_comms_.requests.empty());
  EXPECT_FALSE(wear_comms_.requests[0].start);
  // The setting turning false opts in even with no supported workout.
  opt_out_.SetValue(false);
  Run();
  // Starting and not Active, since the phone has not acknowledged the new start.
  EXPECT_EQ(service_.location_controller().state(), State::kStarting);
  opt_out_.SetValue(true);
  Run();
  EXPECT_EQ(service_.location_controller().state(), State::kPrimed);
}

TEST_F(OffloadServiceFixture, PhoneDataBecomesEvents) {
  // No subscription was made: delivery depends on the handlers alone. The phone's time is in
  // nanoseconds and the event's in milliseconds, so 1700000000500000000 becomes 1700000000500.
  Phone(gnss::offload::testing::LocationMessage(1700000000500000000, 473977000, 85456000, 4.0f));
  Phone(gnss::offload::testing::Cn0Message(1700000000000000000, 28.5f));
  ASSERT_EQ(locations_.size(), 1u);
  EXPECT_EQ(locations_[0].timestamp, 1700000000500u);
  EXPECT_EQ(locations_[0].latitude_deg_e7, 473977000);
  EXPECT_THAT(cn0_, ::testing::ElementsAre(28.5f));
  // A data response (type 2) is not the measurement controller's.
  Phone(gnss::offload::testing::ResponseMessage(1, 2, 5, 1));
  EXPECT_EQ(service_.measurement_controller().state(), State::kUnknown);
}

TEST_F(OffloadServiceFixture, AnEventThePoolCannotSupplyIsDroppedAndCounted) {
  std::vector<chreGnssLocationEvent*> held;
  // This handler keeps the events, unlike the fixture's, which releases them at once and would
  // never exhaust the pool.
  service_.location_provider().SetHandlers(
      [](gnss::Subscription) {}, [&held](chreGnssLocationEvent* e) { held.push_back(e); });
  // Two more than the pool holds: the last two find no slot and are counted as dropped.
  for (size_t i = 0; i < OffloadLocationService::kPoolEvents + 2; ++i) {
    Phone(gnss::offload::testing::LocationMessage(1000000000, 1, 2, 3.0f));
  }
  EXPECT_EQ(held.size(), OffloadLocationService::kPoolEvents);
  EXPECT_EQ(service_.counters().dropped_locations, 2u);
  service_.location_provider().Release(held[0]);
  // The only free slot is the one just released, so this fix reuses it.
  Phone(gnss::offload::testing::LocationMessage(1000000000, 1, 2, 3.0f));
  EXPECT_EQ(held.size(), OffloadLocationService::kPoolEvents + 1);
  // Starts at 1 because held[0] was released above and its slot is in use again as the last entry;
  // starting at 0 would release it twice.
  for (size_t i = 1; i < held.size(); ++i) service_.location_provider().Release(held[i]);
}

}  // namespace
}  // namespace vek::mf_services::location
