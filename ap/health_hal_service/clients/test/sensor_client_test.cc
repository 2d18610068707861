// The sensor client base: active time, starts and stops across connection
// loss, flushes, aggregations, subscriptions; and the timer's destruction.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "health_service/nanoapp_connections_manager.h"
#include "health_service/timer.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using T = SensorDataType;

// Keeps only the completed flushes. There is no lock, as the tests drive the client and read the
// list on the same thread.
class NullCallback : public SensorClientCallback {
 public:
  void OnSensorEvent(SensorEventType, const std::vector<SensorEvent>&) override {}
  void OnFlushCompleted(const std::vector<SensorDataType>& types) override {
    flushes.push_back(types);
  }
  void OnAvailabilityUpdate(const std::vector<Availability>&) override {}
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}
  std::vector<std::vector<SensorDataType>> flushes;
};

// Records its nanoapp commands in order.
class ScriptClient : public NanoappSensorClient {
 public:
  explicit ScriptClient(GlobalLock& lock) : NanoappSensorClient("Script", lock, 1) {}
  // The two streams share no type, and kHeartRate is in neither, so the tests use it for requests
  // that must fail.
  bool IsWorkoutDataTypeSupported(SensorDataType t) const override {
    return t == T::kDistanceWorkout || t == T::kSpeed;
  }
  bool IsAlwaysOnDataTypeSupported(SensorDataType t) const override {
    return t == T::kStepCounterAlwaysOn;
  }
  bool StartWorkout() override { return Log("StartWorkout"); }
  bool StopWorkout() override { return Log("StopWorkout"); }
  bool PauseWorkout() override { return Log("PauseWorkout"); }
  bool ResumeWorkout() override { return Log("ResumeWorkout"); }
  bool StartAlwaysOn() override { return Log("StartAlwaysOn"); }
  bool StopAlwaysOn() override { return Log("StopAlwaysOn"); }
  bool PushCalibration() override { return Log("PushCalibration"); }
  bool PushAlwaysOnOffset() override { return Log("PushAlwaysOnOffset"); }
  bool PushWorkoutOffset() override { return Log("PushWorkoutOffset"); }
  bool FlushBatchBuffer(SensorCounterType c) override {
    return Log(c == SensorCounterType::kWorkout ? "FlushWorkout" : "FlushAlwaysOn");
  }
  bool SubscribeForBatchingData(SensorCounterType, unsigned int period_s) override {
    return Log("Batch " + std::to_string(period_s));
  }
  bool SubscribeForStreamingData(SensorCounterType) override { return Log("Stream"); }

  // A command is logged even when 'answer' is false, so the log shows what was attempted, not what
  // succeeded.
  std::vector<std::string> log;
  // The result of every command; false plays a nanoapp that refuses.
  bool answer = true;

 private:
  bool Log(std::string what) {
    log.push_back(std::move(what));
    return answer;
  }
};

class SensorClientTest : public ::testing::Test {
 protected:
  SensorClientTest() { client_.SetCallback(&callback_); }
  // The default of 1000 ms is the longest latency that still streams; one millisecond more would
  // batch.
  SensorTrackingConfig Config(int32_t latency_ms = 1000) {
    return SensorTrackingConfig{1, false, latency_ms, 2, 3, false};
  }
  GlobalLock lock_;
  NullCallback callback_;
  // Declared last and so destroyed first, while the lock and callback it was given still exist.
  ScriptClient client_{lock_};
};

TEST_F(SensorClientTest, PauseAddsTheActivePeriodAndResumeStartsANewOne) {
  client_.OnConnected();
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kDistanceWorkout}, 4000, 0, false));
  ASSERT_TRUE(client_.PauseWorkoutTracking(10000));
  // Started at 4000 and paused at 10000, so 6000 ms are added to both the workout and the
  // aggregation totals.
  EXPECT_EQ(client_.workout_active_duration_ms(), 6000u);
  EXPECT_EQ(client_.aggregation_active_duration_ms(), 6000u);
  EXPECT_FALSE(client_.active_period_start_ms().has_value());
  // A refused pause counts as a failure and sends nothing: the log at the end holds a single
  // PauseWorkout.
  EXPECT_FALSE(client_.PauseWorkoutTracking(11000));  // already paused
  ASSERT_TRUE(client_.ResumeWorkoutTracking(12000));
  // The new period starts at the resume time, so the 2000 ms spent paused are never counted as
  // active.
  EXPECT_EQ(client_.active_period_start_ms(), 12000u);
  EXPECT_FALSE(client_.ResumeWorkoutTracking(13000));  // not paused
  EXPECT_EQ(client_.counters().pause_workout_failures, 1u);
  EXPECT_EQ(client_.counters().resume_workout_failures, 1u);
  EXPECT_EQ(client_.log,
            (std::vector<std::string>{"StartWorkout", "PauseWorkout", "ResumeWorkout"}));
}

TEST_F(SensorClientTest, StartWhileDisconnectedIsSentAsAResumeOnConnection) {
  // Without a connection a start still succeeds: the types are recorded and the commands wait for
  // OnConnected.
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kDistanceWorkout}, 0, 0, false));
  ASSERT_TRUE(client_.StartAlwaysOnTracking(Config(), {T::kStepCounterAlwaysOn}));
  EXPECT_TRUE(client_.log.empty());
  client_.OnConnected();
  // The order matters: calibration comes first, and each stream's offset goes out before the
  // command that sets that stream running. The workout is resumed, not started, though this
  // nanoapp never saw a StartWorkout.
  EXPECT_EQ(client_.log,
            (std::vector<std::string>{"PushCalibration", "PushAlwaysOnOffset", "StartAlwaysOn",
                                      "PushWorkoutOffset", "ResumeWorkout"}));
  client_.log.clear();
  client_.OnConnected();  // already connected: nothing again
  EXPECT_TRUE(client_.log.empty());
  EXPECT_EQ(client_.counters().connected_events, 1u);
}

TEST_F(SensorClientTest, StopWhileDisconnectedIsSentOnlyIfNothingStartedSince) {
  client_.OnConnected();
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kDistanceWorkout}, 0, 0, false));
  client_.OnDisconnected();
  // The client forgets the workout at once, but the nanoapp may still be running it, so a stop is
  // owed until the next connection.
  ASSERT_TRUE(client_.StopWorkoutTracking({T::kDistanceWorkout}));
  EXPECT_FALSE(client_.workout_tracking());
  client_.log.clear();
  client_.OnConnected();
  // With nothing left to track, the owed stop goes out alone, without calibration or offsets.
  EXPECT_EQ(client_.log, (std::vector<std::string>{"StopWorkout"}));

  // Now a start follows the stop before the link returns. The last start cancels the owed stop,
  // which would otherwise end the workout just requested.
  client_.OnDisconnected();
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kSpeed}, 0, 0, false));
  ASSERT_TRUE(client_.StopWorkoutTracking({T::kSpeed}));
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kDistanceWorkout}, 0, 0, false));
  client_.log.clear();
  client_.OnConnected();
  // Only kDistanceWorkout is tracked by now. No always-on type is, so PushAlwaysOnOffset is
  // absent.
  EXPECT_EQ(client_.log,
            (std::vector<std::string>{"PushCalibration", "PushWorkoutOffset", "ResumeWorkout"}));
}

TEST_F(SensorClientTest, StartOfATrackedTypeFailsAndAFailedStartZeroesTheConfig) {
  client_.OnConnected();
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kDistanceWorkout}, 0, 0, false));
  // The type is already tracked, so the call fails and the latency of 5000 is not stored, yet the
  // start time of 7 is.
  EXPECT_FALSE(client_.StartWorkoutTracking(Config(5000), {T::kDistanceWorkout}, 7, 9, false));
  EXPECT_EQ(client_.workout_config(), Config());
  EXPECT_EQ(client_.active_period_start_ms(), 7u);  // set before the check
  EXPECT_EQ(client_.counters().start_workout_failures, 1u);

  // From here the nanoapp refuses. Unlike the duplicate start above, this failure comes after the
  // new configuration was taken, and it leaves the configuration at its defaults.
  client_.answer = false;
  EXPECT_FALSE(client_.StartWorkoutTracking(Config(), {T::kSpeed}, 0, 0, false));
  EXPECT_EQ(client_.workout_config(), SensorTrackingConfig{});
  // The earlier kDistanceWorkout is still tracked; only kSpeed was turned down.
  EXPECT_TRUE(client_.workout_tracking());
  EXPECT_FALSE(client_.IsTrackingWorkoutDataType(T::kSpeed));
}

TEST_F(SensorClientTest, FlushCompletesOnceAndASecondOneBeforeTheAckFails) {
  // Disconnected: completed at once.
  ASSERT_TRUE(client_.Flush({T::kDistanceWorkout}));
  // Nothing can be in flight without a connection, so the callback runs inside Flush itself.
  ASSERT_EQ(callback_.flushes.size(), 1u);
  client_.OnConnected();
  // Served by neither stream: fails; a workout type without a workout:
  // completed at once.
  EXPECT_FALSE(client_.Flush({T::kHeartRate}));
  ASSERT_TRUE(client_.Flush({T::kDistanceWorkout}));
  EXPECT_EQ(callback_.flushes.size(), 2u);

  ASSERT_TRUE(client_.StartWorkoutTracking(Config(), {T::kDistanceWorkout}, 0, 0, false));
  ASSERT_TRUE(client_.Flush({T::kDistanceWorkout}));
  // With a workout running the flush really goes to the nanoapp, and completion waits for its
  // acknowledgement.
  EXPECT_TRUE(client_.flush_pending());
  EXPECT_FALSE(client_.Flush({T::kDistanceWorkout}));
  // The two failures are the kHeartRate flush and the one made while another was pending.
  EXPECT_EQ(client_.counters().flush_failures, 2u);
  client_.HandleFlushAck();
  // The second acknowledgement finds nothing pending and must not report again, so the count goes
  // from 2 to 3, not 4.
  client_.HandleFlushAck();
  EXPECT_EQ(callback_.flushes.size(), 3u);
  // A pending flush completes on disconnection.
  ASSERT_TRUE(client_.Flush({T::kDistanceWorkout}));
  // No acknowledgement can come over a lost link, so the disconnection completes the flush;
  // otherwise the caller would wait forever and later flushes would be refused.
  client_.OnDisconnected();
  EXPECT_EQ(callback_.flushes.size(), 4u);
  EXPECT_FALSE(client_.flush_pending());
}

TEST_F(SensorClientTest, AggregationNeedsAnAggregationOffsetAndAValidExerciseType) {
  SensorClientConfig config;
  config.offsets.push_back(SensorDataOffset{T::kDistanceWorkout, 3});
  // 95 is the highest exercise type accepted; 96 is refused below.
  config.nanoapp_exercise_type = 95;
  EXPECT_TRUE(client_.SetAggregation(config, std::nullopt));
  EXPECT_TRUE(client_.aggregation_config().has_value());
  config.nanoapp_exercise_type = 96;
  EXPECT_FALSE(client_.SetAggregation(config, std::nullopt));
  // A refused call also drops the aggregation stored by the earlier successful one.
  EXPECT_FALSE(client_.aggregation_config().has_value());
  // The exercise type is back within range, so only the missing aggregation id can cause this
  // failure.
  config.offsets.front().aggregation_id.reset();
  config.nanoapp_exercise_type = 1;
  EXPECT_FALSE(client_.SetAggregation(config, std::nullopt));
}

TEST_F(SensorClientTest, EmptyAlwaysOnStopStopsTheNanoappButKeepsTheTypes) {
  client_.OnConnected();
  ASSERT_TRUE(client_.StartAlwaysOnTracking(Config(), {T::kStepCounterAlwaysOn}));
  // An empty list means the whole stream: the nanoapp is told to stop, but the type stays in the
  // tracked set until a stop names it.
  ASSERT_TRUE(client_.StopAlwaysOnTracking({}));
  EXPECT_TRUE(client_.IsTrackingAlwaysOnDataType(T::kStepCounterAlwaysOn));
  EXPECT_FALSE(client_.StopAlwaysOnTracking({T::kHeartRate}));
  ASSERT_TRUE(client_.StopAlwaysOnTracking({T::kStepCounterAlwaysOn}));
  EXPECT_TRUE(client_.always_on_types().empty());
}

TEST_F(SensorClientTest, LatencyUpToASecondStreamsAndLongerBatchesInWholeSeconds) {
  client_.OnConnected();
  ASSERT_TRUE(client_.StartWorkoutTracking(Config(1000), {T::kDistanceWorkout}, 0, 0, false));
  // Drops the StartWorkout entry, so that only the updates are compared.
  client_.log.clear();
  // Division truncates: 1001 ms gives 1 s and 2999 ms gives 2 s. Exactly 1000 ms streams, and
  // going back to 90000 ms batches again.
  for (int32_t latency : {1001, 2999, 1000, 90000}) {
    ASSERT_TRUE(client_.UpdateWorkoutTracking(Config(latency)));
  }
  EXPECT_EQ(client_.log, (std::vector<std::string>{"Batch 1", "Batch 2", "Stream", "Batch 90"}));
  // Only the GPS setting changes: stored, nothing sent.
  SensorTrackingConfig gps = Config(90000);
  gps.gps_enabled = true;
  client_.log.clear();
  ASSERT_TRUE(client_.UpdateWorkoutTracking(gps));
  EXPECT_TRUE(client_.log.empty());
  EXPECT_TRUE(client_.workout_config().gps_enabled);
}

TEST(TimerTest, DestructionWaitsForAnActionThatIsRunning) {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;
  bool release = false;
  // Atomic because the destroying thread reads it without taking the mutex.
  std::atomic<bool> action_done{false};
  auto timer = PosixTimers().Create([&] {
    std::unique_lock lock(mutex);
    running = true;
    cv.notify_all();
    // Waiting releases the mutex but keeps the action running, which holds it open for as long as
    // the test needs.
    cv.wait(lock, [&] { return release; });
    action_done = true;
  });
  ASSERT_TRUE(timer->Start(1000));
  {
    std::unique_lock lock(mutex);
    // The action must be inside its wait before the timer is destroyed; otherwise destruction
    // could come before it ever ran, and the test would show nothing.
    cv.wait(lock, [&] { return running; });
  }
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    timer.reset();
    destroyed = true;
    // The action finished before the timer was gone.
    EXPECT_TRUE(action_done.load());
  });
  {
    std::lock_guard lock(mutex);
    // The action needs this mutex to leave its wait, so it cannot have finished here, and a
    // destructor that waits for it cannot have returned.
    EXPECT_FALSE(destroyed.load());
    release = true;
  }
  cv.notify_all();
  // The thread uses locals of this test by reference, so it must end before they go out of scope.
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
