// The sensor request manager on a running event loop, over a platform that
// records what it is asked.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/platform/memory.h"
#include "chre_test/recording_sensor_platform.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"

namespace {

using chre::SensorMode;
using chre::SensorRequestManagerSingleton;
using chre_test::kAccel;
using chre_test::kLight;
using chre_test::kMs;
using chre_test::RecordingPlatform;
using chre_test::Runtime;
using chre_test::TestNanoapp;

// A copy of one event's bytes, since event data is valid only while the nanoapp's handler runs.
struct Received {
  uint16_t type;
  std::vector<uint8_t> data;
};

class SensorRequestManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chre_test::StartSensorLoop(runtime_, platform_);
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
  }
  void TearDown() override { chre_test::StopSensorLoop(runtime_); }

  bool Configure(uint16_t app, uint32_t handle, chreSensorConfigureMode mode, uint64_t interval,
                 uint64_t latency) {
    // The API call has to run in the nanoapp's context, as the manager files the request under the
    // app that is current. RunInNanoapp returns after the call, so ok is set by then.
    bool ok = false;
    runtime_.RunInNanoapp(app, [&] { ok = chreSensorConfigure(handle, mode, interval, latency); });
    return ok;
  }
  bool Flush(uint16_t app, uint32_t handle, const void* cookie) {
    bool ok = false;
    runtime_.RunInNanoapp(app, [&] { ok = chreSensorFlushAsync(handle, cookie); });
    return ok;
  }
  // Returns a copy made under the lock, so a test can go through it while the event loop goes on
  // recording.
  std::vector<Received> Events(uint16_t type) {
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    for (const Received& r : received_) {
      if (r.type == type) out.push_back(r);
    }
    return out;
  }

  // The handler gets no length with an event, so the size to copy is fixed for each nanoapp: a
  // keeps flush completions, b float samples.
  TestNanoapp::EventFunction Recorder(size_t size_of_data) {
    return [this, size_of_data](uint32_t, uint16_t type, const void* data) {
      std::lock_guard lock(mutex_);
      const auto* bytes = static_cast<const uint8_t*>(data);
      received_.push_back({type, std::vector<uint8_t>(bytes, bytes + size_of_data)});
    };
  }

  RecordingPlatform platform_;
  Runtime runtime_;
  std::mutex mutex_;
  std::vector<Received> received_;
  TestNanoapp app_a_{"a", 0xA, {}, Recorder(sizeof(chreSensorFlushCompleteEvent))};
  TestNanoapp app_b_{"b", 0xB, {}, Recorder(sizeof(chreSensorFloatData))};
  uint16_t a_ = 0;
  uint16_t b_ = 0;
};

TEST_F(SensorRequestManagerTest, RequestsMergeAndReconfigureOnlyOnChange) {
  // Starts at a value that is not the accelerometer's handle, so the lookup must have written it.
  uint32_t handle = 99;
  runtime_.RunInNanoapp(a_, [&] { EXPECT_TRUE(chreSensorFindDefault(1, &handle)); });
  ASSERT_EQ(handle, kAccel);

  ASSERT_TRUE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 20 * kMs, 100 * kMs));
  ASSERT_TRUE(Configure(b_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 10 * kMs, 500 * kMs));
  ASSERT_EQ(platform_.configures.size(), 2u);
  EXPECT_EQ(platform_.configures[1].interval, 10 * kMs);
  // The merge keeps the earliest time by which data is due, interval plus latency: 20 + 100 = 120
  // ms for a, 10 + 500 = 510 ms for b. Less the merged interval of 10 ms, 120 leaves a latency of
  // 110 ms.
  EXPECT_EQ(platform_.configures[1].latency, 110 * kMs);

  // Inside the merged request: no platform call.
  ASSERT_TRUE(
      Configure(b_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_PASSIVE_CONTINUOUS, 10 * kMs, 500 * kMs));
  // A passive request still counts for the interval, and a keeps the mode active, so the merge
  // stays at 10 ms and 110 ms.
  EXPECT_EQ(platform_.configures.size(), 2u);

  // Below the minimum interval: refused without a platform call.
  EXPECT_FALSE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 1 * kMs, 0));
  EXPECT_EQ(platform_.configures.size(), 2u);

  // The platform refusing an update leaves the old request in place.
  platform_.accept = false;
  EXPECT_FALSE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 5 * kMs, 0));
  platform_.accept = true;
  EXPECT_EQ(
      SensorRequestManagerSingleton::get()->getSensors()[kAccel].getMaximalRequest().getInterval(),
      10 * kMs);

  // Removing the faster request falls back to the slower; the last one off.
  ASSERT_TRUE(Configure(b_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_DONE, 0, 0));
  // Also shows that the refused 5 ms update left nothing behind: a is back at its own 20 ms and
  // 100 ms.
  EXPECT_EQ(platform_.configures.back().interval, 20 * kMs);
  EXPECT_EQ(platform_.configures.back().latency, 100 * kMs);
  ASSERT_TRUE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_DONE, 0, 0));
  EXPECT_EQ(platform_.configures.back().mode, SensorMode::Off);
  // Off again without a request: nothing to do.
  const size_t calls = platform_.configures.size();
  EXPECT_TRUE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_DONE, 0, 0));
  EXPECT_EQ(platform_.configures.size(), calls);

  char dump[2048];
  runtime_.RunOnLoop(
      [&] { SensorRequestManagerSingleton::get()->logStateToBuffer(dump, sizeof(dump)); });
  EXPECT_NE(std::strstr(dump, "Last 6 Sensor Requests:"), nullptr) << dump;
  EXPECT_NE(std::strstr(dump,
                        "type=Accelerometer idx=0 mask=13 mode=ActiveContinuous "
                        "intervalNs=20000000 latencyNs=100000000"),
            nullptr)
      << dump;
}

// The queue is bounded, and a single timeout answers everything waiting in it.
TEST_F(SensorRequestManagerTest, FlushQueueHoldsSixteenAndTimesOutAfterFiveSeconds) {
  ASSERT_TRUE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 20 * kMs, 0));
  // Used for their addresses alone: each element gives a cookie that differs from the others.
  static const int cookies[17] = {};
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(Flush(a_, kAccel, &cookies[i])) << i;
  EXPECT_FALSE(Flush(a_, kAccel, &cookies[16]));
  // One flush in flight at a time.
  EXPECT_EQ(platform_.flushes, 1u);

  // Stops 1 ms short of the limit. The next step of 2 ms ends at 5001 ms, so the timeout is pinned
  // between the two.
  runtime_.AdvanceBy(4999 * kMs);
  EXPECT_TRUE(Events(CHRE_EVENT_SENSOR_FLUSH_COMPLETE).empty());
  runtime_.AdvanceBy(2 * kMs);
  const auto done = Events(CHRE_EVENT_SENSOR_FLUSH_COMPLETE);
  // All sixteen complete, although only one had reached the platform: the queued ones do not each
  // wait for five seconds of their own.
  ASSERT_EQ(done.size(), 16u);
  chreSensorFlushCompleteEvent first;
  std::memcpy(&first, done[0].data.data(), sizeof(first));
  EXPECT_EQ(first.errorCode, CHRE_ERROR_TIMEOUT);
  EXPECT_EQ(first.cookie, &cookies[0]);
  EXPECT_EQ(first.sensorHandle, kAccel);
  EXPECT_EQ(SensorRequestManagerSingleton::get()->getFlushRequestCount(), 0u);
}

TEST_F(SensorRequestManagerTest, AnsweredFlushCompletesAndOffCancelsTheRest) {
  ASSERT_TRUE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 20 * kMs, 0));
  static const int cookies[3] = {};
  for (const int& cookie : cookies) ASSERT_TRUE(Flush(a_, kAccel, &cookie));
  // The platform answers the first flush from its own thread.
  SensorRequestManagerSingleton::get()->handleFlushCompleteEvent(kAccel, 1, CHRE_ERROR_NONE);
  // The answer is handled on the event loop, so it must settle before the next flush can be seen
  // to go out.
  Runtime::Settle();
  EXPECT_EQ(platform_.flushes, 2u);  // the next one went out
  ASSERT_TRUE(Configure(a_, kAccel, CHRE_SENSOR_CONFIGURE_MODE_DONE, 0, 0));
  const auto done = Events(CHRE_EVENT_SENSOR_FLUSH_COMPLETE);
  ASSERT_EQ(done.size(), 3u);
  // The first flush was answered. Turning the sensor off ends both the second, already with the
  // platform, and the third, still queued, and the completions keep the order of the requests.
  const uint8_t expected[] = {CHRE_ERROR_NONE, CHRE_ERROR_FUNCTION_DISABLED,
                              CHRE_ERROR_FUNCTION_DISABLED};
  for (size_t i = 0; i < done.size(); ++i) {
    chreSensorFlushCompleteEvent event;
    std::memcpy(&event, done[i].data.data(), sizeof(event));
    EXPECT_EQ(event.errorCode, expected[i]) << i;
    EXPECT_EQ(event.cookie, &cookies[i]) << i;
  }
}

TEST_F(SensorRequestManagerTest, ANewLightSubscriberGetsTheLastSample) {
  ASSERT_TRUE(Configure(a_, kLight, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 100 * kMs, 0));
  // Two readings from the platform: the stored copy is the last one.
  const size_t size = 16 + 2 * 8;
  auto* event = static_cast<uint8_t*>(chre::memoryAlloc(size));
  chreSensorDataHeader header{1000, kLight, 2, CHRE_SENSOR_ACCURACY_HIGH, 0};
  std::memcpy(event, &header, sizeof(header));
  const uint32_t deltas[2] = {0, 500};
  const float lux[2] = {10.0f, 42.0f};
  for (int k = 0; k < 2; ++k) {
    std::memcpy(event + 16 + 8 * k, &deltas[k], 4);
    std::memcpy(event + 20 + 8 * k, &lux[k], 4);
  }
  // Hands the event over: it comes from the runtime's heap and the test does not free it.
  SensorRequestManagerSingleton::get()->handleSensorDataEvent(kLight, event);
  Runtime::Settle();

  ASSERT_TRUE(Configure(b_, kLight, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, 100 * kMs, 0));
  const auto light = Events(CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_LIGHT);
  ASSERT_FALSE(light.empty());
  chreSensorFloatData last;
  // Takes the newest entry because a, subscribed earlier, records light events of this type too,
  // cut to its own smaller size.
  std::memcpy(&last, light.back().data.data(), sizeof(last));
  EXPECT_EQ(last.header.readingCount, 1);
  // The stored sample is rebased to stand alone: 1000 + 0 + 500 = 1500 becomes the base and its
  // delta drops to zero.
  EXPECT_EQ(last.header.baseTimestamp, 1500u);
  EXPECT_EQ(last.readings[0].timestampDelta, 0u);
  EXPECT_EQ(last.readings[0].value, 42.0f);
}

}  // namespace
