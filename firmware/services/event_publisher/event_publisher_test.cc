// The event publisher on a real router and queue: listeners run at dispatch,
// per type and in registration order; the context hub's extensions.

#include "vek/mf_services/event_publisher/event_publisher.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chre/extensions/chrex_publish.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/router.h"
#include "vek/msgframework/service_registry.h"

namespace vek::mf_services::event_publisher {
namespace {

Service* g_service = nullptr;

class EventPublisherTest : public ::testing::Test {
 protected:
  EventPublisherTest() {
    dispatcher_.AddServiceRoutes();
    g_service = &service_;
  }
  ~EventPublisherTest() override { g_service = nullptr; }

  size_t Queued() {
    msgframework::QueueLList::Statistics statistics;
    dispatcher_.queue().GetStatistics(&statistics);
    return statistics.depth;
  }
  void Drain() {
    while (Queued() > 0) dispatcher_.DispatchOne();
  }

  pw::log_host::ScopedCapture log_;
  std::string seen_;
  Service service_;
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  msgframework::QueueDispatcher dispatcher_{"service_queue", router_, services_};
};

TEST_F(EventPublisherTest, ListenersOfATypeRunAtDispatchInRegistrationOrder) {
  Publisher::Listener<ExerciseTypeEvent> a(
      [this](ExerciseTypeEvent e) { seen_ += "A" + std::to_string(e.exercise_type); });
  Publisher::Listener<ExerciseTypeEvent> b(
      [this](ExerciseTypeEvent e) { seen_ += "B" + std::to_string(e.exercise_type); });
  Publisher::Listener<LatencyEvent> latency(
      [this](LatencyEvent e) { seen_ += "L" + std::to_string(e.recognized_activity); });
  service_.publisher().RegisterExerciseType(a);
  service_.publisher().RegisterExerciseType(b);
  service_.publisher().RegisterLowLatency(latency);

  service_.PublishEvent(ExerciseTypeEvent{100, 1, 0});
  service_.PublishEvent(LatencyEvent{200, 7});
  service_.PublishEvent(ExerciseTypeEvent{300, 47, 1});
  EXPECT_EQ(seen_, "") << "listeners run on the service's thread";
  Drain();
  EXPECT_EQ(seen_, "A1B1L7A47B47");
}

TEST_F(EventPublisherTest, AnUnregisteredSwimLapListenerGetsOnlyTheEventsBefore) {
  std::vector<uint32_t> laps;
  Publisher::Listener<SwimLapSampleEvent> listener(
      [&laps](SwimLapSampleEvent e) { laps.push_back(e.first); });
  service_.publisher().RegisterSwimLapSample(listener);
  service_.PublishEvent(SwimLapSampleEvent{1, 11, 0, 0});
  Drain();
  service_.publisher().UnregisterSwimLapSample(listener);
  service_.PublishEvent(SwimLapSampleEvent{2, 22, 0, 0});
  Drain();
  EXPECT_EQ(laps, std::vector<uint32_t>{11});
}

TEST_F(EventPublisherTest, EventsWithoutListenersAndForeignTypes) {
  service_.PublishEvent(ExerciseTypeEvent{1, 2, 0});
  service_.PublishEvent(CedaMinuteRecordEvent{});
  Drain();
  EXPECT_EQ(log_.Text(), "") << "an event nobody listens to is dropped silently";

  ASSERT_EQ(router_.PostExternalAny(kServiceId, msgframework::Message(0x0A02)), pw::OkStatus());
  // The publish type without its payload is no event either.
  ASSERT_EQ(
      router_.PostExternalAny(
          kServiceId, msgframework::Message(messages::AsType(EventPublisherMessageType::kPublish))),
      pw::OkStatus());
  Drain();
  EXPECT_EQ(log_.Count("Unknown message was received: 2562"), 1u);
  EXPECT_EQ(log_.Count("Unknown message was received: 2561"), 1u);
}

TEST_F(EventPublisherTest, PublishingFromAnInterruptHandlerIsRefused) {
  hostsim::RunAsInterrupt([this] { service_.PublishEvent(ExerciseTypeEvent{}); });
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(log_.Count("Event of type 1 refused: published from an interrupt handler"), 1u);
}

TEST_F(EventPublisherTest, TheContextHubPublishesLatencyAndExerciseEvents) {
  std::vector<LatencyEvent> latencies;
  std::vector<ExerciseTypeEvent> exercises;
  Publisher::Listener<LatencyEvent> latency([&](LatencyEvent e) { latencies.push_back(e); });
  Publisher::Listener<ExerciseTypeEvent> exercise(
      [&](ExerciseTypeEvent e) { exercises.push_back(e); });
  service_.publisher().RegisterLowLatency(latency);
  service_.publisher().RegisterExerciseType(exercise);

  uint8_t data[12];
  const uint64_t two_seconds_ns = 2'000'000'000;
  const uint32_t activity = 5;
  std::memcpy(data, &two_seconds_ns, 8);
  std::memcpy(data + 8, &activity, 4);
  EXPECT_TRUE(chrexPublishArEvent(data, 0x8004));
  EXPECT_FALSE(chrexPublishArEvent(data, 0x8005));
  EXPECT_TRUE(chrexPublishExerciseTypeEvent(4, 0));
  Drain();
  ASSERT_EQ(latencies.size(), 1u);
  EXPECT_EQ(latencies[0].timestamp, 65536u);
  EXPECT_EQ(latencies[0].recognized_activity, 5u);
  ASSERT_EQ(exercises.size(), 1u);
  EXPECT_EQ(exercises[0].exercise_type, 4);
  EXPECT_EQ(exercises[0].workout_state, 0);
}

TEST_F(EventPublisherTest, ActivityLatencyTimesBecomeSteadyTicksRoundedDown) {
  std::vector<LatencyEvent> seen;
  Publisher::Listener<LatencyEvent> listener([&](LatencyEvent e) { seen.push_back(e); });
  service_.publisher().RegisterLowLatency(listener);

  // {ns, ticks}: 1953125 ns are 64 ticks exactly.
  const std::pair<uint64_t, uint64_t> kCases[] = {
      {0, 0},          {30'517, 0},      {30'518, 1},
      {1'953'124, 63}, {7'812'499, 255}, {18'446'744'073'709'551'615u, 604'462'909'807'314u}};
  for (auto [ns, ticks] : kCases) {
    uint8_t data[12];
    const uint32_t activity = 3;
    std::memcpy(data, &ns, 8);
    std::memcpy(data + 8, &activity, 4);
    EXPECT_TRUE(chrexPublishArEvent(data, 0x8004));
    EXPECT_FALSE(chrexPublishArEvent(data, 0x8005));
  }
  Drain();
  ASSERT_EQ(seen.size(), std::size(kCases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].timestamp, kCases[i].second) << kCases[i].first;
  }
}

}  // namespace
}  // namespace vek::mf_services::event_publisher

namespace vek::tasks {

msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  PW_CHECK(id == GloballyAvailableServiceId::kEventPublisher &&
           mf_services::event_publisher::g_service != nullptr);
  return *mf_services::event_publisher::g_service;
}

}  // namespace vek::tasks
