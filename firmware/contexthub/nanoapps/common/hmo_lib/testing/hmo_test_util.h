/*
 * Lets a test check the order of calls across a provider and its consumers by comparing strings in
 * one shared CallLog. Host messages sent with FromHost reach the metrics nanoapp, whose handler
 * passes them to the provider; the provider's calls to its consumers and its own hooks then append
 * to the log. Run enters the same nanoapp directly with a function of the test.
 */
#pragma once

// Shared pieces of the health metrics library's tests: a consumer that
// records what the provider asks of it, a provider that records its hooks,
// and a fixture running both in a test nanoapp on the nanoapp harness.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/host_messenger.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"

namespace hmo_test {

using Bytes = std::vector<uint8_t>;

// Copies the bytes, so the result stays valid after the span's buffer is gone.
inline Bytes ToBytes(pw::ConstByteSpan span) {
  return Bytes(reinterpret_cast<const uint8_t*>(span.data()),
               reinterpret_cast<const uint8_t*>(span.data()) + span.size());
}

// Calls in order, shared by the consumers and the provider of one test.
using CallLog = std::vector<std::string>;

// The logging overrides don't call the base versions, so no durations, offsets or goals are kept.
// A test steers the provider through the public batch and transition fields, which are handed back
// as they are.
class RecordingConsumer : public hmo::HealthMetricsConsumer {
 public:
  RecordingConsumer(hmo::CanonicalType type, CallLog& log, std::set<int> exercise_types = {})
      : HealthMetricsConsumer(type), log_(log), exercise_types_(std::move(exercise_types)) {
    // With an empty set no callback is installed and the base class's own answer applies. With {2}
    // the consumer is capable of exercise type 2 and nothing else. The callback captures this, so
    // the object must stay where it was built.
    if (!exercise_types_.empty()) {
      SetCapabilityCallback(
          [this](hmo::ExerciseType t) { return exercise_types_.count(static_cast<int>(t)) != 0; });
    }
  }

  hmo::DataUpdatesBatchController* GetDataUpdatesBatchController() override { return batch; }
  void UpdateDurationConfiguration(const hmo::msg::pwpb::SetTracking::Message&) override {
    log_.push_back("durations");
  }
  void SetOffsets(const hmo::msg::pwpb::SetTracking::Message&, const RawOemOffsets& raw) override {
    log_.push_back(raw.workout ? "offsets+raw" : "offsets");
  }
  hmo::TrackingStateTransition UpdateTrackingState(
      const hmo::msg::pwpb::SetTracking::Message&) override {
    log_.push_back("tracking");
    return transition;
  }
  hmo::ThresholdTracker* SetThreshold(hmo::DataTypeDerivation, hmo::ThresholdType type,
                                      uint32_t goal_id, float, uint32_t debounce,
                                      uint32_t delay) override {
    // Goal 7 with type number 1, debounce 5 and delay 0 logs as "goal 7 1 5 0". The derivation and
    // the threshold value are left out, so a test can't check them through the log.
    log_.push_back("goal " + std::to_string(goal_id) + " " +
                   std::to_string(static_cast<int>(type)) + " " + std::to_string(debounce) + " " +
                   std::to_string(delay));
    return nullptr;
  }
  void RemoveThreshold(uint32_t goal_id) override {
    log_.push_back("remove " + std::to_string(goal_id));
  }

  hmo::DataUpdatesBatchController* batch = nullptr;
  hmo::TrackingStateTransition transition = hmo::TrackingStateTransition::kNone;

 private:
  CallLog& log_;
  std::set<int> exercise_types_;
};

class RecordingProvider : public hmo::HealthMetricsProvider {
 public:
  explicit RecordingProvider(CallLog& log)
      : HealthMetricsProvider(Name("TestProvider", 12)), log_(log) {}

  void StartTracking(hmo::CanonicalType, hmo::ExerciseType e) override {
    log_.push_back("start " + std::to_string(static_cast<int>(e)));
  }
  // The two overloads log different text, so a test can tell which one the provider called.
  void StartTracking(hmo::CanonicalType, hmo::ExerciseType, bool flag) override {
    log_.push_back(std::string("start flag ") + (flag ? "1" : "0"));
  }
  void StopTracking(hmo::CanonicalType) override { log_.push_back("stop"); }
  void OnLastCall() override { log_.push_back("last call"); }
  void OnPersistentConfiguration(hmo::CanonicalType, pw::ConstByteSpan data) override {
    // Logs the size alone; two payloads of equal length look the same in the log.
    log_.push_back("persistent " + std::to_string(data.size()));
  }
  void OnProfile(hmo::Profile p) override { log_.push_back("profile " + std::to_string(p.age)); }

 private:
  CallLog& log_;
};

inline constexpr uint64_t kMetricsAppId = 0x4E6F72766C00AA01;

// A test nanoapp holding a provider that receives every event.
class ProviderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The messenger outlives the fixture, so the endpoint is cleared both here and in TearDown to
    // keep one test's host from reaching the next.
    hmo::GetHostMessenger().SetHostEndpoint(0);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  void TearDown() override { hmo::GetHostMessenger().SetHostEndpoint(0); }

  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  // Passing another endpoint lets a test send as a host client other than the health service.
  void FromHost(uint32_t type, const Bytes& payload,
                uint16_t endpoint = hmo::kHealthServiceHostEndpoint) {
    harness_.SendFromHost(kMetricsAppId, type, endpoint, payload);
  }
  // The payload is empty: what the message brings is its sender's endpoint, here the default one.
  void SetHostId() { FromHost(7, {}); }

  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  // Declared before provider_, which keeps a reference to it, and provider_ before app_, whose
  // handler calls it. Members are destroyed in reverse, so neither is used after its end.
  CallLog calls_;
  RecordingProvider provider_{calls_};
  chre_test::TestNanoapp app_{
      "metrics", kMetricsAppId, {}, [this](uint32_t sender, uint16_t type, const void* data) {
        provider_.HandleChreEvent(sender, type, data);
      }};
  uint16_t instance_ = 0;
};

}  // namespace hmo_test
