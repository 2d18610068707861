/*
 * Drives the calibration manager through its wrapper against a fake context hub, then the periodic
 * activator by itself. The fake records the last configuration of each sensor type, and the tests
 * compare those records, the captured log and the collected debug dump with what they expect. Time
 * stands still unless a test moves the hub's clock or passes a time in, so the timing checks are
 * repeatable. The manager tests each build their own hub and wrapper; the dump text is the shared
 * state, cleared before use.
 */
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ash/ash.h"
#include "calibration/manager/calibration_manager.h"
#include "chre/event.h"
#include "chre/sensor.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "pw_log/host_sink.h"

// The calibration code's assertion hook: a failed assertion crashes the test run with its place
// and expression instead of letting it continue.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}
// The calibration interface accepts everything and has nothing stored.
extern "C" bool ashSetCalibration(uint8_t, const ashCalInfo*) { return true; }
extern "C" bool ashSaveCalibrationParams(uint8_t, const ashCalParams*) { return true; }
extern "C" bool ashLoadCalibrationParams(uint8_t, uint8_t, ashCalParams*) { return false; }

namespace online_calibration {
namespace {

// Nanoseconds in a millisecond, the unit of the hub's times: 200 * kMs is 200,000,000 ns.
constexpr uint64_t kMs = 1000000;

struct Configured {
  uint8_t mode;
  uint64_t interval;
  uint64_t latency;
};

// Global because Print is a plain function pointer and cannot carry a capture or an object.
std::string g_dump;
void Collect(const char* format, ...) {
  char text[512];
  va_list args;
  // A piece longer than 511 characters is cut to fit the buffer with its terminator, so expected
  // strings must lie within that length.
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  g_dump += text;
}

// Sensors by type (handle = type + 100), their sampling status and what
// they were configured to.
class FakeContextHub final : public ContextHubApi {
 public:
  explicit FakeContextHub(std::vector<uint8_t> present) : present_(std::move(present)) {}
  bool SensorFind(uint8_t type, uint8_t index, uint32_t* handle) override {
    for (uint8_t p : present_) {
      // There is one sensor of each type, at index 0. Looking for a second one fails just as
      // looking for an absent type does.
      if (p == type && index == 0) {
        *handle = 100u + type;
        return true;
      }
    }
    return false;
  }
  bool GetSamplingStatus(uint32_t handle, chreSensorSamplingStatus* status) override {
    // An unlisted handle is inserted as false, so a sensor counts as not enabled by others unless
    // a test says otherwise.
    status->enabled = enabled[handle];
    return true;
  }
  bool SensorConfigure(uint32_t handle, uint8_t mode, uint64_t interval,
                       uint64_t latency) override {
    // Takes the 100 off again so that tests can look up by sensor type. A later call overwrites
    // the earlier one, which leaves the current setting to compare.
    configured[handle - 100] = {mode, interval, latency};
    ++configure_calls;
    return true;
  }
  uint32_t TimerSet(uint64_t, const void*, bool) override { return 7; }
  bool TimerCancel(uint32_t) override { return true; }
  void ConfigureDebugDumpEvent(bool enable) override { debug_dump = enable; }
  uint64_t Now() override { return now; }
  Print DebugDumpLog() override { return &Collect; }

  // Keyed by handle, unlike the map below, so an entry for the gyroscope belongs at 107 and not at
  // 7.
  std::map<uint32_t, bool> enabled;
  std::map<uint32_t, Configured> configured;  // by sensor type
  // Lets a test show that an event caused no new configuration, which the map alone cannot tell
  // from the same setting written again.
  int configure_calls = 0;
  bool debug_dump = false;
  uint64_t now = 1000 * kMs;

 private:
  std::vector<uint8_t> present_;
};

const std::vector<uint8_t> kAll = {
    kChreAccelerometerUncal, kChreGyroscopeUncal, kChreAccelTemperature, kChreMagnetometerUncal,
    kChreStepCounter,        kChreInstantMotion,  kChreStationaryDetect};

// A magnetometer is enough to start. The accelerometer and gyroscope calibrations warn about their
// missing sensors, but the set-up still succeeds and the debug dump is requested.
TEST(CalibrationManagerTest, WithOnlyAMagnetometerItStartsWithWarnings) {
  FakeContextHub hub({kChreMagnetometerUncal});
  ImuCalWrapper wrapper(hub);
  pw::log_host::ScopedCapture logs;
  EXPECT_TRUE(wrapper.Initialize());
  EXPECT_TRUE(logs.Contains("[AccelCal] Req. sensors missing"));
  EXPECT_TRUE(logs.Contains("[GyroCal] Req. sensors missing"));
  EXPECT_FALSE(logs.Contains("[MagCal] Req. sensors missing"));
  EXPECT_TRUE(logs.Contains("Sensor init fail [55]"));
  EXPECT_TRUE(logs.Contains("Instant motion detector fail"));
  // Checked before the lookup below, because operator[] would insert an empty entry and hide a
  // missing configuration.
  ASSERT_EQ(hub.configured.count(kChreMagnetometerUncal), 1u);
  const Configured& mag = hub.configured[kChreMagnetometerUncal];
  EXPECT_EQ(mag.mode, kModeActiveContinuous);
  EXPECT_EQ(mag.interval, 200 * kMs);
  EXPECT_EQ(mag.latency, 5000 * kMs);
  EXPECT_TRUE(hub.debug_dump);
}

// A gyroscope without its companion sensors meets no calibration's needs, so the set-up fails and
// the sensor that was found is switched off again.
TEST(CalibrationManagerTest, WithoutSensorsItUnsubscribesAndStaysIdle) {
  FakeContextHub hub({kChreGyroscopeUncal});
  ImuCalWrapper wrapper(hub);
  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(wrapper.Initialize());
  EXPECT_TRUE(logs.Contains("All sensors unsubscribed"));
  EXPECT_EQ(hub.configured[kChreGyroscopeUncal].mode, kModeDone);
  EXPECT_FALSE(hub.debug_dump);
}

// With nobody else sampling, the accelerometer starts passive with 1 s latency. Once another
// client enables the gyroscope, the accelerometer and temperature turn active and the latencies
// drop to 500 ms.
TEST(CalibrationManagerTest, AnotherClientsGyroscopeMakesTheImuActive) {
  FakeContextHub hub(kAll);
  ImuCalWrapper wrapper(hub);
  ASSERT_TRUE(wrapper.Initialize());
  EXPECT_EQ(hub.configured[kChreAccelerometerUncal].mode, kModePassiveContinuous);
  EXPECT_EQ(hub.configured[kChreAccelerometerUncal].latency, 1000 * kMs);

  chreSensorSamplingStatusEvent event = {};
  event.sensorHandle = 100 + kChreGyroscopeUncal;
  event.status.enabled = true;
  wrapper.HandleEvent(0, CHRE_EVENT_SENSOR_SAMPLING_CHANGE, &event);
  for (uint8_t type : {kChreAccelerometerUncal, kChreAccelTemperature}) {
    EXPECT_EQ(hub.configured[type].mode, kModeActiveContinuous) << int(type);
    EXPECT_EQ(hub.configured[type].latency, 500 * kMs) << int(type);
  }
  EXPECT_EQ(hub.configured[kChreMagnetometerUncal].latency, 500 * kMs);
  EXPECT_EQ(hub.configured[kChreGyroscopeUncal].latency, 500 * kMs);

  // The same status again changes nothing.
  const int calls = hub.configure_calls;
  // The repeated status must not cost a call to the hub, so the counter has to stand where it was.
  wrapper.HandleEvent(0, CHRE_EVENT_SENSOR_SAMPLING_CHANGE, &event);
  EXPECT_EQ(hub.configure_calls, calls);
}

// Follows one request and its release: the magnetometer goes from 200 ms to 20 ms and back, the
// gyroscope from 20 ms to 5 ms and back.
TEST(CalibrationManagerTest, AMagGyroRequestSpeedsUpTheSensors) {
  FakeContextHub hub(kAll);
  ImuCalWrapper wrapper(hub);
  ASSERT_TRUE(wrapper.Initialize());
  // As the magnetometer calibration sends it: with its sensor type.
  wrapper.manager().UpdateConfiguration(ConfigChangeType::kFastMagGyroSampling, 9);
  EXPECT_EQ(hub.configured[kChreGyroscopeUncal].mode, kModeActiveContinuous);
  EXPECT_EQ(hub.configured[kChreGyroscopeUncal].interval, 5 * kMs);
  EXPECT_EQ(hub.configured[kChreMagnetometerUncal].mode, kModeActiveContinuous);
  EXPECT_EQ(hub.configured[kChreMagnetometerUncal].interval, 20 * kMs);
  EXPECT_EQ(hub.configured[kChreMagnetometerUncal].latency, 500 * kMs);
  // The release comes 30,000 ms after the request on the hub's clock, and the telemetry must
  // report that stretch as 30 seconds of high power.
  hub.now += 30000 * kMs;
  wrapper.manager().UpdateConfiguration(ConfigChangeType::kReleaseFastMagGyroSampling, 9);
  EXPECT_EQ(hub.configured[kChreGyroscopeUncal].mode, kModePassiveContinuous);
  EXPECT_EQ(hub.configured[kChreGyroscopeUncal].interval, 20 * kMs);
  EXPECT_EQ(hub.configured[kChreMagnetometerUncal].interval, 200 * kMs);
  EXPECT_EQ(hub.configured[kChreMagnetometerUncal].latency, 5000 * kMs);
  EXPECT_EQ(wrapper.manager().telemetry().mag().high_power_consumption_time_seconds, 30);
}

TEST(CalibrationManagerTest, EventsReachTheCalibrations) {
  FakeContextHub hub(kAll);
  ImuCalWrapper wrapper(hub);
  ASSERT_TRUE(wrapper.Initialize());
  // Two magnetometer readings 20 ms apart: the first drops the quality.
  struct {
    // Header and readings lie in memory as in a CHRE three-axis event, with room for two readings,
    // so the wrapper can read the struct through its event pointer.
    chreSensorDataHeader header;
    chreSensorThreeAxisData::chreSensorThreeAxisSampleData readings[2];
  } mag = {};
  mag.header.baseTimestamp = 5000 * kMs;
  mag.header.sensorHandle = 100 + kChreMagnetometerUncal;
  mag.header.readingCount = 2;
  mag.readings[0] = {0, {10, 20, -40}};
  // The delta is a 32-bit count of nanoseconds, which holds at most about 4.29 s; 20 ms fits
  // easily.
  mag.readings[1] = {uint32_t(20 * kMs), {10, 20, -40}};
  wrapper.HandleEvent(0, 0x0109, &mag);
  EXPECT_EQ(wrapper.manager().mag().mag().GetSensorCalibration().quality_value, 1000.0f);
  // A temperature batch: one sample, the mean.
  struct {
    chreSensorDataHeader header;
    chreSensorFloatData::chreSensorFloatSampleData readings[2];
  } temp = {};
  temp.header.baseTimestamp = 5000 * kMs;
  temp.header.sensorHandle = 100 + kChreAccelTemperature;
  temp.header.readingCount = 2;
  temp.readings[0] = {0, 30.0f};
  temp.readings[1] = {uint32_t(500 * kMs), 32.0f};
  // 0x0138 is the data base 0x0100 plus sensor type 56, the accelerometer's temperature.
  wrapper.HandleEvent(0, 0x0138, &temp);
  // A reading from an unknown handle is ignored.
  mag.header.sensorHandle = 999;
  wrapper.HandleEvent(0, 0x0109, &mag);

  // Collect appends, so text from an earlier dump would break the check of how the dump begins.
  g_dump.clear();
  wrapper.HandleEvent(0, CHRE_EVENT_DEBUG_DUMP, nullptr);
  // Searching backwards from position 0 can match just at the start, so this tests that the dump
  // begins with the marker.
  EXPECT_EQ(g_dump.rfind("\n--- ImuCal start ---\n", 0), 0u);
  EXPECT_NE(g_dump.find("\nAccelerometer Calibration:"), std::string::npos);
  EXPECT_NE(g_dump.find("\n--- ImuCal end ---\n"), std::string::npos);
}

// Keeps the configuration changes in the order they arrive and ignores calibration events, so a
// test can check both the latest change and their number.
struct Changes : ConfigCallback {
  void UpdateConfiguration(ConfigChangeType type, uint8_t) override { seen.push_back(type); }
  void SetCalibrationEvent(uint64_t, SensorType, uint8_t, uint8_t, CalibrationTypeFlags,
                           const CalibrationDataThreeAxis&) override {}
  std::vector<ConfigChangeType> seen;
};

TEST(SensorPeriodicActivatorTest, ActivatesWhenStillAndSleepsTwentyMinutes) {
  using State = SensorPeriodicActivator::State;
  constexpr uint64_t kS = 1000 * kMs;
  Changes changes;
  SensorPeriodicActivator a;
  // Asks for a 20-minute period and a 5-second window. Initializing already sends one leave
  // request, so the sensors begin in the low-power setting.
  a.Initialize(CalibrationTypeFlags::kNewRawGyroOffset, SensorType::kGyroscope, 20, 5, &changes);
  ASSERT_EQ(changes.seen.size(), 1u);
  EXPECT_EQ(changes.seen[0], ConfigChangeType::kLeaveActiveGyroCalibration);
  a.UpdateTime(1 * kS);
  EXPECT_EQ(a.state(), State::kWaitingForStillness);  // in motion at start
  // Reporting stillness takes effect at the next time update, which is why the state is checked
  // after the 2 s step.
  a.UpdateDeviceInMotion(false);
  a.UpdateTime(2 * kS);
  EXPECT_EQ(a.state(), State::kActive);
  EXPECT_EQ(changes.seen.back(), ConfigChangeType::kEnterActiveGyroCalibration);
  for (uint64_t s = 3; s <= 8; ++s) a.UpdateTime(s * kS);  // the 5 s window passes
  EXPECT_EQ(a.state(), State::kSleeping);
  EXPECT_EQ(changes.seen.back(), ConfigChangeType::kLeaveActiveGyroCalibration);
  // A calibration while sleeping restarts the 20-minute period.
  a.UpdateTime(9 * kS);
  a.UpdateCalibration(CalibrationTypeFlags::kNewRawGyroOffset, SensorType::kGyroscope);
  a.UpdateTime(600 * kS);
  // The calibration reported after 9 s is acted on at the 600 s update, so the period ends at 600
  // + 1200 = 1800 s. It is still asleep at 1799 s and awake at 1801 s; the old period would have
  // ended near 1208 s.
  a.UpdateTime((600 + 20 * 60 - 1) * kS);
  EXPECT_EQ(a.state(), State::kSleeping);
  a.UpdateTime((600 + 20 * 60 + 1) * kS);
  EXPECT_EQ(a.state(), State::kWaitingForStillness);
  // Active again; a calibration ends it at once.
  a.UpdateTime(2000 * kS);
  // No motion was reported since the last stillness, so a single update is enough to go from
  // waiting to active.
  EXPECT_EQ(a.state(), State::kActive);
  a.UpdateCalibration(CalibrationTypeFlags::kBias, SensorType::kGyroscope);  // not the mask
  a.UpdateTime(2001 * kS);
  EXPECT_EQ(a.state(), State::kActive);
  a.UpdateCalibration(CalibrationTypeFlags::kNewRawGyroOffset, SensorType::kGyroscope);
  // Active since 2000 s, the window would last until 2005 s; sleeping at 2002 s shows that the
  // matching calibration ended it.
  a.UpdateTime(2002 * kS);
  EXPECT_EQ(a.state(), State::kSleeping);
}

}  // namespace
}  // namespace online_calibration
