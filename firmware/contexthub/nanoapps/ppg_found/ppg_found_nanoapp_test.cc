// The PPG-foundation nanoapp on the nanoapp harness (virtual clock, the
// runtime's sensors over a recording platform): the window draw, a whole
// cycle from start tracking through a collection to the end of the cooldown,
// the configurations and the utility's requests. The registry writes land in
// a recording stand-in of the runtime's registry extension.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hmo/proto/ppg_found.pwpb.h"
#include "nanoapp_cli_util/nanoapp_cli_util.pwpb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "ppg_found/ppg_found_app.h"
#include "pw_log/host_sink.h"
#include "vek/hardware/random_generator.h"

namespace {

// The registry writes, as "name=value".
std::vector<std::string> registry_writes;

}  // namespace

extern "C" bool chrexSetVudRegistryProp(const char* path, const char* name, const char* value) {
  if (std::strcmp(path, "/algo/ppg_foundation") != 0) return false;
  registry_writes.push_back(std::string(name) + "=" + value);
  return true;
}

namespace chre::ppg_found {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr uint16_t kOffBodyEvent = 0x01C4;
constexpr uint16_t kHeartRateEvent = 0x01C1;
constexpr uint8_t kSensorOffBody = 196;
constexpr uint8_t kSensorHeartRate = 193;

// Hands out the bytes the test sets, then 0.
class ScriptedRandom : public vek::hardware::RandomGenerator {
 public:
  std::vector<uint8_t> bytes;

 private:
  void DoGet(pw::span<std::byte> dest) override {
    for (std::byte& b : dest) {
      b = std::byte{bytes.empty() ? uint8_t{0} : bytes.front()};
      if (!bytes.empty()) bytes.erase(bytes.begin());
    }
  }
};

std::vector<uint8_t> Config(hsvq_hal::oem::ppg_found::pwpb::CollectionMode mode) {
  std::vector<uint8_t> bytes(8);
  hsvq_hal::oem::ppg_found::pwpb::PpgFoundationConfig::MemoryEncoder encoder(
      pw::as_writable_bytes(pw::span(bytes)));
  (void)encoder.WriteMode(mode);
  bytes.resize(encoder.size());
  return bytes;
}

class PpgFoundationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_writes.clear();
    UseRandomGenerator(&random_);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  void TearDown() override { UseRandomGenerator(nullptr); }

  AppManager& manager() { return *PpgFoundationApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  State state() {
    State s = State::kDisabled;
    Run([&] { s = manager().state_machine().state(); });
    return s;
  }
  uint32_t Handle(uint8_t type) {
    uint32_t handle = 0;
    Run([&] { chreSensorFindDefault(type, &handle); });
    return handle;
  }
  void Wrist(bool on) {
    harness_.PostEvent(instance_, kOffBodyEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), Handle(kSensorOffBody), 3,
                                                {{0, on ? 1.0f : 0.0f}}));
  }
  void HeartRate(uint8_t accuracy) {
    harness_.PostEvent(instance_, kHeartRateEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), Handle(kSensorHeartRate),
                                                accuracy, {{0, 60.0f}}));
  }
  void Tracking(bool on) {
    Run([&] {
      if (on) {
        manager().StartTracking(hmo::CanonicalType::CANONICAL_TYPE_PPG_FOUNDATION,
                                hmo::ExerciseType::EXERCISE_TYPE_NONE);
      } else {
        manager().StopTracking(hmo::CanonicalType::CANONICAL_TYPE_PPG_FOUNDATION);
      }
    });
  }
  // A utility request 20 with the fields `write` adds.
  template <typename Write>
  void Utility(Write write) {
    std::vector<uint8_t> bytes(64);
    {
      nanoapp_cli_util::pwpb::Request::MemoryEncoder request(
          pw::as_writable_bytes(pw::span(bytes)));
      {
        auto ppg = request.GetPpgFoundNanoappRequestEncoder();
        write(ppg);
      }
      bytes.resize(request.size());
    }
    harness_.SendFromHost(kPpgFoundationAppId, 1, kUtilityEndpoint, bytes);
  }
  // On wrist and still for five minutes with an accurate heart rate, then
  // tracking starts half a minute before a tick: a window opens and (byte
  // 0) is drawn to collect. (The runtime's ticks come some microseconds
  // after each whole minute.)
  void OpenWindowHalfAMinuteBeforeATick() {
    Wrist(true);
    HeartRate(3);
    harness_.AdvanceBy(minutes(5) + seconds(30) + milliseconds(1));
    random_.bytes = {0};
    Tracking(true);
    ASSERT_EQ(state(), State::kProcessing);
  }

  pw::log_host::ScopedCapture logs_;
  ScriptedRandom random_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  fitness::testing::Testable<PpgFoundationApp> app_;
  uint16_t instance_ = 0;
};

TEST_F(PpgFoundationTest, TheDrawCollectsBelowTheProbabilityCutoff) {
  struct Case {
    StateMachine::Config config;
    uint8_t byte;
    bool collect;
  };
  for (const Case& c :
       {Case{kStandardStateMachineConfig, 0, true}, Case{kStandardStateMachineConfig, 159, true},
        Case{kStandardStateMachineConfig, 160, false},
        Case{kStandardStateMachineConfig, 255, false}, Case{kTidalStateMachineConfig, 255, true}}) {
    uint8_t next = c.byte;
    Algorithm algorithm([] {});
    StateMachine machine(&algorithm, nullptr, nullptr,
                         [&](pw::span<std::byte> out) { out[0] = std::byte{next}; });
    bool collect = false;
    Run([&] {
      machine.SetConfig(c.config);
      collect = machine.ShouldCollectThisWindow();
    });
    EXPECT_EQ(collect, c.collect) << int{c.byte};
  }
}

TEST_F(PpgFoundationTest, ACollectionEndsAtOnceOffWristAndTheCooldownCountsFromTheWindowStart) {
  OpenWindowHalfAMinuteBeforeATick();
  EXPECT_TRUE(registry_writes.empty());
  // The tick half a minute later finds the wearer still with an accurate
  // heart rate.
  harness_.AdvanceBy(seconds(30));
  ASSERT_EQ(state(), State::kCollecting);
  EXPECT_EQ(registry_writes, (std::vector<std::string>{"enable_collection=1"}));

  Wrist(false);
  EXPECT_EQ(state(), State::kCooldown);
  EXPECT_EQ(registry_writes,
            (std::vector<std::string>{"enable_collection=1", "enable_collection=0"}));
  // 59.5 minutes left: 60 ticks.
  uint32_t ticks = 0;
  Run([&] { ticks = manager().state_machine().cooldown_ticks(); });
  EXPECT_EQ(ticks, 60u);
  Wrist(true);  // back on wrist: no transition in the cooldown
  harness_.AdvanceBy(minutes(60));
  EXPECT_EQ(state(), State::kCooldown);
  harness_.AdvanceBy(minutes(1));
  EXPECT_EQ(state(), State::kProcessing);  // the 61st tick opens a new window
}

TEST_F(PpgFoundationTest, TheCollectionTimerEndsTheCollectionAndALostDrawGoesToCooldown) {
  OpenWindowHalfAMinuteBeforeATick();
  harness_.AdvanceBy(seconds(30));
  ASSERT_EQ(state(), State::kCollecting);
  harness_.AdvanceBy(seconds(121));
  EXPECT_EQ(state(), State::kCooldown);
  EXPECT_EQ(registry_writes,
            (std::vector<std::string>{"enable_collection=1", "enable_collection=0"}));

  // A window that draws 200 is not collected.
  Tracking(false);
  EXPECT_EQ(state(), State::kDisabled);
  random_.bytes = {200};
  Tracking(true);
  EXPECT_EQ(state(), State::kCooldown);
  EXPECT_TRUE(logs_.Contains("Not collecting this window."));
}

TEST_F(PpgFoundationTest, ConfigurationsPickTheModeAndIgnoreUnchangedOrInvalidOnes) {
  using hsvq_hal::oem::ppg_found::pwpb::CollectionMode;
  const std::vector<uint8_t> tidal = Config(CollectionMode::COLLECTION_MODE_TIDAL);
  Run([&] { manager().OnOemCustomConfiguration(8, pw::as_bytes(pw::span(tidal))); });
  Run([&] {
    EXPECT_EQ(manager().state_machine().config().probability, 1.0f);
    EXPECT_EQ(manager().state_machine().config().cooldown_minutes, 16);
    EXPECT_EQ(manager().algorithm().sedentary_minutes(), 1);
    EXPECT_EQ(manager().algorithm().minimum_accuracy(), 3);
  });
  EXPECT_EQ(registry_writes, (std::vector<std::string>{"mode=1"}));

  // Unknown and invalid modes, another configuration id and bytes that do
  // not decode change nothing.
  const std::vector<uint8_t> unknown = Config(CollectionMode::COLLECTION_MODE_UNKNOWN);
  const std::vector<uint8_t> three = {0x08, 0x03};
  const std::vector<uint8_t> broken = {0x08};
  const std::vector<uint8_t> standard = Config(CollectionMode::COLLECTION_MODE_STANDARD);
  Run([&] {
    manager().OnOemCustomConfiguration(8, pw::as_bytes(pw::span(unknown)));
    manager().OnOemCustomConfiguration(8, pw::as_bytes(pw::span(three)));
    manager().OnOemCustomConfiguration(8, pw::as_bytes(pw::span(broken)));
    manager().OnOemCustomConfiguration(7, pw::as_bytes(pw::span(standard)));
  });
  EXPECT_TRUE(logs_.Contains("Got 'kUnknown' mode."));
  EXPECT_TRUE(logs_.Contains("Got invalid collection mode: 3"));
  EXPECT_EQ(registry_writes, (std::vector<std::string>{"mode=1"}));

  // Same probability, cooldown and length with other algorithm bytes.
  Algorithm algorithm([] {});
  StateMachine machine(&algorithm, nullptr, nullptr, nullptr);
  StateMachine::Config same = kStandardStateMachineConfig;
  same.sedentary_minutes = 9;
  same.minimum_accuracy = 0;
  Run([&] { machine.SetConfig(same); });
  EXPECT_EQ(algorithm.sedentary_minutes(), 4);
  EXPECT_EQ(algorithm.minimum_accuracy(), 2);
  EXPECT_TRUE(logs_.Contains("Config Change requested, but no changes, ignoring..."));
}

TEST_F(PpgFoundationTest, TheUtilitySwitchesTheFeatureRunsManualCollectionsAndConfigures) {
  OpenWindowHalfAMinuteBeforeATick();
  harness_.AdvanceBy(seconds(30));
  ASSERT_EQ(state(), State::kCollecting);
  // enable_feature false while collecting: the collection stops.
  Utility([](auto& ppg) { (void)ppg.WriteEnableFeature(false); });
  EXPECT_EQ(state(), State::kDisabled);
  EXPECT_EQ(registry_writes,
            (std::vector<std::string>{"enable_collection=1", "enable_collection=0"}));

  // A manual collection of a configured 30 s (tidal mode).
  registry_writes.clear();
  const std::vector<uint8_t> tidal =
      Config(hsvq_hal::oem::ppg_found::pwpb::CollectionMode::COLLECTION_MODE_TIDAL);
  Utility([&](auto& ppg) {
    auto configuration = ppg.GetConfigurationEncoder();
    (void)configuration.WritePpgFoundationConfig(pw::as_bytes(pw::span(tidal)));
    (void)configuration.WriteValue(30);
  });
  Utility([](auto& ppg) { (void)ppg.WriteTriggerCollection(true); });
  Utility([](auto& ppg) { (void)ppg.WriteTriggerCollection(true); });  // already running
  EXPECT_TRUE(logs_.Contains(
      "A debug collection is already running. Cancelling new request for collection."));
  harness_.AdvanceBy(seconds(31));
  EXPECT_EQ(registry_writes,
            (std::vector<std::string>{"mode=1", "enable_collection=1", "enable_collection=0"}));
  EXPECT_TRUE(logs_.Contains("Debug collection finished."));

  // Another request than 20 is not this nanoapp's.
  const uint8_t other[] = {0x0A, 0x02, 0x08, 0x01};  // field 1
  harness_.SendFromHost(kPpgFoundationAppId, 1, kUtilityEndpoint, other);
  EXPECT_TRUE(logs_.Contains("Utility request is not for PPG Found: 1"));
}

// A watch without one of the nanoapp's sensors (a chip missing or
// misidentified): the nanoapp does not start, says why, and the hub goes on.
TEST(PpgFoundationStartTest, WithoutItsSensorsItDoesNotStartAndTheHubGoesOn) {
  constexpr uint8_t kSensorCadence = 208;
  struct Case {
    std::vector<uint8_t> sensors;
    const char* missing;
  } cases[] = {
      {{kSensorHeartRate, kSensorCadence}, "Failed to find LLOB sensor"},
      {{kSensorOffBody, kSensorCadence}, "Failed to find heart rate sensor"},
      {{kSensorOffBody, kSensorHeartRate}, "Failed to find step cadence sensor"},
  };
  ScriptedRandom random;
  UseRandomGenerator(&random);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    pw::log_host::ScopedCapture log;
    nanoapp_test::Harness harness;
    fitness::testing::SensorPlatform sensors{harness, c.sensors};
    fitness::testing::Testable<PpgFoundationApp> app;
    EXPECT_EQ(harness.Start(app), 0);
    EXPECT_EQ(log.Count(c.missing), 1u);
    harness.AdvanceBy(seconds(61));
  }
  UseRandomGenerator(nullptr);
}

}  // namespace
}  // namespace chre::ppg_found
