// The local engine's queued front: updates wait for the worker and reach the
// engine in order, reports, events and releases pass straight through, and
// a full queue drops an update (a dropped subscribe reports unsubscribed).

#include "vek/mf_services/location/queued_engine.h"

#include <vector>

#include "gtest/gtest.h"
#include "testing/location_fakes.h"

namespace vek::mf_services::location {
namespace {

using gnss::Subscription;
using gnss::Ticks;

// The providers below feed the engine under test, which reports into the vectors. The engine is
// built on references to the two fakes, so they are declared before it and outlive it. Only a call
// to RunPending plays the worker, so each test decides when queued updates move on.
class QueuedEngineTest : public ::testing::Test {
 protected:
  QueuedEngineTest() {
    // With automatic answers off, a status in the vectors comes from a test's own ReportStatus or
    // from the engine itself, never from a fake answering an update.
    location_.auto_status = false;
    measurement_.auto_status = false;
    engine_.location_provider().SetHandlers(
        [this](Subscription s) { location_status_.push_back(s); },
        [this](chreGnssLocationEvent* event) { locations_.push_back(event); });
    engine_.measurement_provider().SetHandlers(
        [this](Subscription s) { measurement_status_.push_back(s); },
        [](gnss::ChreGnssDataEventWrapper) {});
  }

  testing::FakeLocationProvider location_;
  testing::FakeMeasurementProvider measurement_;
  QueuedEngine engine_{location_, measurement_};
  std::vector<Subscription> location_status_;
  std::vector<Subscription> measurement_status_;
  std::vector<chreGnssLocationEvent*> locations_;
};

TEST_F(QueuedEngineTest, UpdatesWaitForTheWorkerAndKeepTheirOrder) {
  // Updates of the two providers are interleaved here. Each fake records only its own, so the
  // checks below prove the order within a provider.
  engine_.location_provider().DoUpdateSubscription(Subscription::kOff, Ticks(0));
  engine_.measurement_provider().DoUpdateSubscription(Subscription::kOn, Ticks(32768));
  engine_.location_provider().DoUpdateSubscription(Subscription::kOn, Ticks(65536));
  EXPECT_TRUE(location_.updates.empty());
  EXPECT_TRUE(measurement_.updates.empty());

  // The result is the number of updates handed on: two for location and one for measurement. The
  // later call returns 0, so nothing is delivered twice.
  EXPECT_EQ(engine_.RunPending(), 3u);
  ASSERT_EQ(location_.updates.size(), 2u);
  EXPECT_EQ(location_.updates[0], std::make_pair(Subscription::kOff, Ticks(0)));
  EXPECT_EQ(location_.updates[1], std::make_pair(Subscription::kOn, Ticks(65536)));
  ASSERT_EQ(measurement_.updates.size(), 1u);
  EXPECT_EQ(measurement_.updates[0], std::make_pair(Subscription::kOn, Ticks(32768)));
  EXPECT_EQ(engine_.RunPending(), 0u);
}

TEST_F(QueuedEngineTest, ReportsEventsAndReleasesPassThrough) {
  // RunPending is not called in this test, so everything checked below got through without the
  // worker.
  location_.ReportStatus(Subscription::kOn);
  measurement_.ReportStatus(Subscription::kOff);
  chreGnssLocationEvent event{};
  location_.Deliver(&event);
  engine_.location_provider().Release(&event);

  EXPECT_EQ(location_status_, std::vector<Subscription>{Subscription::kOn});
  EXPECT_EQ(measurement_status_, std::vector<Subscription>{Subscription::kOff});
  // Pointers are compared, so the handler must have received the address of the event itself and
  // not of a copy.
  EXPECT_EQ(locations_, std::vector<chreGnssLocationEvent*>{&event});
  EXPECT_EQ(location_.released, 1);
}

TEST_F(QueuedEngineTest, AFullQueueDropsTheUpdateAndFailsASubscribe) {
  // Measurement updates fill the queue and location updates then meet it full, which shows that
  // both providers share one capacity.
  for (size_t i = 0; i < QueuedEngine::kCapacity; ++i) {
    engine_.measurement_provider().DoUpdateSubscription(Subscription::kOff, Ticks(0));
  }
  engine_.location_provider().DoUpdateSubscription(Subscription::kOff, Ticks(0));
  EXPECT_TRUE(location_status_.empty()) << "a dropped unsubscribe reports nothing";
  engine_.location_provider().DoUpdateSubscription(Subscription::kOn, Ticks(32768));
  // Two updates were dropped but only one status arrived, the one for the subscribe.
  EXPECT_EQ(location_status_, std::vector<Subscription>{Subscription::kOff});
  EXPECT_EQ(engine_.dropped(), 2u);

  EXPECT_EQ(engine_.RunPending(), QueuedEngine::kCapacity);
  // Dropped updates are not kept for later: the full queue ran and the location fake still saw
  // nothing.
  EXPECT_TRUE(location_.updates.empty());
  // Running the queue made room, so the same subscribe that failed above now goes through.
  engine_.location_provider().DoUpdateSubscription(Subscription::kOn, Ticks(32768));
  EXPECT_EQ(engine_.RunPending(), 1u);
  EXPECT_EQ(location_.updates.size(), 1u);
}

}  // namespace
}  // namespace vek::mf_services::location
