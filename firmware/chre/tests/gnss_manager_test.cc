// The GNSS manager and its sessions on a running event loop, over this
// board's GNSS platform and provider doubles that record subscriptions and
// returned events; the setting manager tells the manager of location changes.

#include "chre/core/gnss_manager.h"

#include <array>
#include <vector>

#include "chre/core/event_loop_manager.h"
#include "chre_test/runtime.h"
#include "chre_test/service_nanoapp.h"
#include "gtest/gtest.h"

namespace {

using chre::GnssManagerSingleton;
using chre::Setting;
using chre_test::LocationProviderDouble;
using chre_test::MeasurementProviderDouble;
using chre_test::Runtime;
using chre_test::ServiceNanoapp;
using vek::gnss::Subscription;
using Update = LocationProviderDouble::Update;

// Drives the location and measurement sessions by making requests on the event loop, playing the
// provider's answer, and comparing what the providers were told with what the nanoapps received. A
// request normally passes through three stages: the session accepts it, the provider double
// records a subscription update, and the nanoapp gets its result once the test plays an answer. A
// test that leaves out the answer keeps the transition pending, which is how queueing is
// exercised. The manager is a singleton, so the fixture creates it before the loop starts and
// removes it after each test.
constexpr uint32_t kGnss = CHRE_NANOAPP_PERMISSION_GNSS;

class GnssManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The singleton has to exist before the loop starts, because the setting listener and the
    // start callback below both reach it through get().
    GnssManagerSingleton::init(location_, measurement_);
    runtime_.manager().getSettingManager().addListener([](Setting setting, bool enabled) {
      GnssManagerSingleton::get()->onSettingChanged(setting, enabled);
    });
    // This init sends one Off to each provider, so the list of location updates in every test
    // already holds one entry before its first request.
    runtime_.Start([] { GnssManagerSingleton::get()->init(); });
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
    old_ = runtime_.StartNanoapp(app_old_);
    ASSERT_NE(a_, 0);
    ASSERT_NE(b_, 0);
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the manager goes away while the
    // loop still runs and the provider doubles still exist.
    runtime_.RunOnLoop([] { GnssManagerSingleton::deinit(); });
  }

  chre::GnssManager& manager() { return *GnssManagerSingleton::get(); }
  // Call this inside a RunOnLoop lambda, as the helpers and tests here do, so that the lookup and
  // the use of the pointer happen together on the loop.
  chre::Nanoapp* App(uint16_t id) { return runtime_.loop().findNanoappByInstanceId(id); }

  // True means only that the session accepted the request. The outcome comes later as a result
  // event, and can still be a failure, as when the location setting is off.
  bool StartLocation(uint16_t app, uint64_t interval_ms) {
    bool ok = false;
    // The lambda writes a local by reference that is read right afterwards, so this depends on
    // RunOnLoop returning only after the lambda has run.
    runtime_.RunOnLoop(
        [&] { ok = manager().getLocationSession().addRequest(App(app), interval_ms, 0, nullptr); });
    return ok;
  }
  bool StopLocation(uint16_t app) {
    bool ok = false;
    runtime_.RunOnLoop(
        [&] { ok = manager().getLocationSession().removeRequest(App(app), nullptr); });
    return ok;
  }
  // Plays the provider's reply to the subscription last sent, then lets the loop work through it
  // so that results can be checked on return.
  void LocationAnswers(bool on) {
    location_.Answer(on);
    Runtime::Settle();
  }
  // Goes through the setting manager, not straight to the GNSS manager, so the listener added in
  // SetUp is exercised too.
  void SetLocationSetting(bool enabled) {
    runtime_.manager().getSettingManager().postSettingChange(Setting::LOCATION, enabled);
    Runtime::Settle();
  }
  // Ticks are 1/32768 s, so On(32768) is a one-second interval. Off has zero ticks whatever
  // interval was running.
  static Update On(int64_t ticks) { return {Subscription::kOn, ticks}; }
  static Update Off() { return {Subscription::kOff, 0}; }

  // Members are destroyed in reverse order, so the two doubles declared ahead of runtime_ outlive
  // it.
  LocationProviderDouble location_;
  MeasurementProviderDouble measurement_;
  Runtime runtime_;
  ServiceNanoapp app_a_{"a", 0xA, kGnss};
  ServiceNanoapp app_b_{"b", 0xB, kGnss};
  ServiceNanoapp app_old_{"old", 0xC, kGnss, /*target_api=*/0x01040000};
  uint16_t a_ = 0, b_ = 0, old_ = 0;
};

TEST_F(GnssManagerTest, InitTellsBothProvidersOffOnce) {
  EXPECT_EQ(location_.Updates(), (std::vector<Update>{Off()}));
  EXPECT_EQ(measurement_.Updates().size(), 1u);
  EXPECT_EQ(measurement_.Updates()[0].subscription, Subscription::kOff);
  EXPECT_TRUE(location_.attached());
  // 3 is the location capability bit (1) plus the measurement capability bit (2).
  EXPECT_EQ(manager().getCapabilities(), 3u);
}

TEST_F(GnssManagerTest, ASlowerSecondRequestIsAnsweredAtOnceAndStoppingTheFasterOneDisables) {
  ASSERT_TRUE(StartLocation(a_, 1000));
  EXPECT_EQ(location_.Updates().back(), On(32768));
  // Accepting the request tells the nanoapp nothing yet; the result waits for the provider's
  // answer.
  EXPECT_TRUE(app_a_.results.empty());
  LocationAnswers(true);
  ASSERT_EQ(app_a_.results.size(), 1u);
  EXPECT_TRUE(app_a_.results[0].success);
  EXPECT_EQ(app_a_.results[0].request_type, CHRE_GNSS_REQUEST_TYPE_LOCATION_SESSION_START);
  EXPECT_EQ(manager().getLocationSession().currentIntervalMs(), 1000u);

  // Longer than the current interval: answered at once, nothing sent.
  ASSERT_TRUE(StartLocation(b_, 2000));
  EXPECT_EQ(location_.Updates().size(), 2u);
  ASSERT_EQ(app_b_.results.size(), 1u);
  EXPECT_TRUE(app_b_.results[0].success);

  // The request that set the interval stops while a slower one remains:
  // the platform session is switched off.
  ASSERT_TRUE(StopLocation(a_));
  EXPECT_EQ(location_.Updates().back(), Off());
  LocationAnswers(false);
  ASSERT_EQ(app_a_.results.size(), 2u);
  EXPECT_TRUE(app_a_.results[1].success);
  EXPECT_EQ(app_a_.results[1].request_type, CHRE_GNSS_REQUEST_TYPE_LOCATION_SESSION_STOP);
  // The slower request stays in the list even though the platform session is now off.
  EXPECT_EQ(manager().getLocationSession().requests().size(), 1u);
  // UINT64_MAX stands for no running interval. Every ordinary interval is shorter, so the 3000 ms
  // request below cannot be answered from the current state and has to go out.
  EXPECT_EQ(manager().getLocationSession().currentIntervalMs(), UINT64_MAX);

  // So the next enable goes to the platform again.
  ASSERT_TRUE(StartLocation(b_, 3000));
  // 3000 * 4096 / 125 is 98304 ticks, exactly three seconds.
  EXPECT_EQ(location_.Updates().back(), On(3000 * 4096 / 125));
}

TEST_F(GnssManagerTest, TheNinthRequestWhileOneWaitsIsRefused) {
  ASSERT_TRUE(StartLocation(a_, 1000));
  // Even i picks b_ and odd i picks a_, with intervals from 500 to 506 ms. The first one queued is
  // therefore b_ at 500 ms.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(StartLocation(i % 2 ? a_ : b_, 500 + i)) << i;
  EXPECT_FALSE(StartLocation(b_, 100));
  // The transition awaiting its answer counts as well: one sent to the platform plus seven behind
  // it makes 8, so the 100 ms request found no room.
  EXPECT_EQ(manager().getLocationSession().queuedTransitions(), 8u);
  EXPECT_EQ(location_.Updates().size(), 2u);  // init, then the first request only

  // The answer is passed on and the next queued transition (faster)
  // goes to the platform.
  LocationAnswers(true);
  // One answer settles one transition. The remaining requests still wait for their own results.
  EXPECT_EQ(app_a_.results.size() + app_b_.results.size(), 1u);
  EXPECT_EQ(location_.Updates().back(), On(500 * 4096 / 125));
}

TEST_F(GnssManagerTest, LocationOffDisablesTheSessionAndOnRestoresTheConfirmedInterval) {
  ASSERT_TRUE(StartLocation(a_, 1000));
  LocationAnswers(true);
  SetLocationSetting(false);
  EXPECT_EQ(location_.Updates().back(), Off());
  LocationAnswers(false);
  // Nanoapps learn of the change after the manager acted.
  ASSERT_EQ(app_a_.settings.size(), 0u);  // not registered

  // A new enable while location is off: function disabled.
  ASSERT_TRUE(StartLocation(b_, 500));
  // The failure arrives without any provider answer being played.
  ASSERT_EQ(app_b_.results.size(), 1u);
  EXPECT_FALSE(app_b_.results[0].success);
  EXPECT_EQ(app_b_.results[0].error_code, CHRE_ERROR_FUNCTION_DISABLED);

  SetLocationSetting(true);
  // 32768 ticks is the 1000 ms that the provider had confirmed, not the 500 ms refused while
  // location was off.
  EXPECT_EQ(location_.Updates().back(), On(32768));
}

TEST_F(GnssManagerTest, AReportWhileLocationIsOffGoesBackUndelivered) {
  ASSERT_TRUE(StartLocation(a_, 1000));
  LocationAnswers(true);
  chreGnssLocationEvent fix{};
  fix.latitude_deg_e7 = 473977000;
  location_.Deliver(&fix);
  Runtime::Settle();
  EXPECT_EQ(app_a_.Count(CHRE_EVENT_GNSS_LOCATION), 1u);
  // The provider gets back the very pointer it delivered, once the nanoapp has had the event.
  EXPECT_EQ(location_.Released(), (std::vector<chreGnssLocationEvent*>{&fix}));
  EXPECT_EQ(manager().getPlatform().held_location_events(), 0u);

  SetLocationSetting(false);
  // No answer to the Off has been played, so this stands for a report that arrives while the
  // provider is still stopping.
  location_.Deliver(&fix);
  Runtime::Settle();
  EXPECT_EQ(app_a_.Count(CHRE_EVENT_GNSS_LOCATION), 1u);
  EXPECT_EQ(location_.Released().size(), 2u);
  EXPECT_EQ(manager().getPlatform().held_location_events(), 0u);
}

TEST_F(GnssManagerTest, ASixthHeldEventGoesBackAtOnceAndIsCounted) {
  ASSERT_TRUE(StartLocation(a_, 1000));
  LocationAnswers(true);
  std::array<chreGnssLocationEvent, 6> fixes{};
  // The loop is busy while all six arrive, so none is released yet.
  runtime_.RunOnLoop([&] {
    for (auto& fix : fixes) location_.Deliver(&fix);
    // Five events can be held at once. The sixth is returned from within Deliver, which is why
    // Released already shows it while the loop is occupied.
    EXPECT_EQ(manager().getPlatform().held_location_events(), 5u);
    EXPECT_EQ(location_.Released(), (std::vector<chreGnssLocationEvent*>{&fixes[5]}));
  });
  EXPECT_EQ(manager().getPlatform().counters().location_overflows, 1u);
  EXPECT_EQ(app_a_.Count(CHRE_EVENT_GNSS_LOCATION), 5u);
  // The five held events come back after delivery and join the one returned early.
  EXPECT_EQ(location_.Released().size(), 6u);
  EXPECT_EQ(manager().getPlatform().held_location_events(), 0u);
}

TEST_F(GnssManagerTest, ANanoappForApi14GetsAtMost64Measurements) {
  bool ok = false;
  runtime_.RunOnLoop([&] {
    ok = manager().getMeasurementSession().addRequest(App(old_), 1000, 0, nullptr) &&
         manager().getMeasurementSession().addRequest(App(a_), 1000, 0, nullptr);
  });
  ASSERT_TRUE(ok);
  measurement_.Answer(true);
  Runtime::Settle();
  std::vector<chreGnssMeasurement> measurements(100);
  chreGnssDataEvent data{};
  data.measurement_count = 100;
  data.measurements = measurements.data();
  measurement_.Deliver({&data, measurements.data()});
  Runtime::Settle();
  // The nanoapp built for the older API sees 64 of the 100 measurements, while the other sees them
  // all from the same report.
  EXPECT_EQ(app_old_.measurement_counts, (std::vector<unsigned>{64}));
  EXPECT_EQ(app_a_.measurement_counts, (std::vector<unsigned>{100}));
  // Two nanoapps received the report, but the provider must get it back only once.
  ASSERT_EQ(measurement_.Released().size(), 1u);
  EXPECT_EQ(measurement_.Released()[0].event, &data);
}

TEST_F(GnssManagerTest, IntervalsBecomeTicksOf1Over32768Seconds) {
  using vek::chre::PlatformGnssBaseFromProviders;
  EXPECT_EQ(PlatformGnssBaseFromProviders::ToTicks(1000).count(), 32768);
  // 1 * 4096 / 125 is 32.768, and the fraction is dropped.
  EXPECT_EQ(PlatformGnssBaseFromProviders::ToTicks(1).count(), 32);
  EXPECT_EQ(PlatformGnssBaseFromProviders::ToTicks(0).count(), 0);
  runtime_.RunOnLoop([&] {
    manager().getPlatform().controlLocationSession(true, chre::Milliseconds(1), {});
    // The 1234 ms passed with a disable must not reach the provider; the update is a plain Off.
    manager().getPlatform().controlLocationSession(false, chre::Milliseconds(1234), {});
  });
  const auto updates = location_.Updates();
  EXPECT_EQ(updates[updates.size() - 2], On(32));
  EXPECT_EQ(updates.back(), Off());
}

TEST_F(GnssManagerTest, APassiveListenerStaysRegisteredWhenItsSessionStops) {
  runtime_.RunOnLoop([&] { manager().configurePassiveLocationListener(App(a_), true); });
  ASSERT_TRUE(StartLocation(a_, 1000));
  LocationAnswers(true);
  ASSERT_TRUE(StopLocation(a_));
  LocationAnswers(false);
  chreGnssLocationEvent fix{};
  location_.Deliver(&fix);
  Runtime::Settle();
  // The session request is gone, so this fix can only have arrived through the passive
  // registration.
  EXPECT_EQ(app_a_.Count(CHRE_EVENT_GNSS_LOCATION), 1u);
  uint32_t removed = 0;
  runtime_.RunOnLoop([&] { removed = manager().disableAllSubscriptions(App(a_)); });
  // Stopping the session already removed the request, which leaves the passive registration as the
  // single subscription to count.
  EXPECT_EQ(removed, 1u);
}

TEST_F(GnssManagerTest, UnloadingANanoappClosesItsSession) {
  ASSERT_TRUE(StartLocation(a_, 1000));
  LocationAnswers(true);
  bool unloaded = false;
  runtime_.RunOnLoop([&] { unloaded = runtime_.loop().unloadNanoapp(a_, true); });
  ASSERT_TRUE(unloaded);
  EXPECT_EQ(location_.Updates().back(), Off());
  LocationAnswers(false);
  EXPECT_TRUE(manager().getLocationSession().requests().empty());
}

}  // namespace
