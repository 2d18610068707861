/*
 * Takes the place of the sensor side: most overrides store their arguments in a public vector or
 * optional and return 'accept', so a test can read what the service asked for and choose whether
 * it succeeds. Flushes have a verdict of their own and are acknowledged either from inside the
 * call or by AbortFlush. StopTracking can be made to block, which lets a test act while a service
 * thread is inside it. StopTracking, the flush methods and the waiting helpers share 'mutex', with
 * 'changed' for the waits; the other recorders take no lock.
 */
#pragma once

// A sensor clients manager for the service's tests: it records calls, answers
// from fields the test sets, and can hold StopTracking until released. When
// 'flush_callback' is set, a flush is acknowledged during the call, as a
// nanoapp answering at once would; otherwise the test acknowledges it.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "health_service/sensor_client_callback.h"
#include "health_service/sensor_clients_manager.h"
#include "hmo_msg.pb.h"
#include "hsvq_hal.pb.h"
#include "hsvq_hal_tarvix.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

class FakeSensorClientsManager : public SensorClientsManager {
 public:
  // One StartTracking call. The fields are filled by position there, so their order must match the
  // braces in that method. The call's second argument is not kept.
  struct Started {
    SensorClientConfig config;
    uint64_t duration_offset = 0;
    bool paused = false;
  };

  std::vector<SensorDataType> BuildSupportedDataTypesForDevice() override { return supported; }
  std::vector<::aidl::vendor::norvale_hathwick::healthservices::MetricsMapping> GetMetricsMapping()
      override {
    return mapping;
  }
  bool DumpDebugInfo(int fd, const char**, uint32_t) override {
    dprintf(fd, "manager\n");
    return true;
  }
  // Both tracked-type queries answer from the same list, so the fake cannot tell workout types
  // from other tracked types.
  std::vector<SensorDataType> GetAllTrackedDataTypes() override { return tracked; }
  std::vector<SensorDataType> GetTrackedWorkoutDataTypes() override { return tracked; }
  // The call is recorded and 'in_stop' raised before the wait, so a test can see the call while it
  // is still held. 'accept' is read after the wait, so the verdict can still change during the
  // hold.
  bool StopTracking(const std::vector<SensorDataType>& types) override {
    std::unique_lock lock(mutex);
    stopped.push_back(types);
    in_stop = true;
    changed.notify_all();
    // Waiting gives up the mutex, which is what lets Release take it. When 'hold_stop' is false
    // the wait returns at once without unlocking.
    changed.wait(lock, [this] { return !hold_stop; });
    in_stop = false;
    return accept;
  }
  bool SetSwimmingPoolLength(float meters) override {
    pool_length = meters;
    return accept;
  }
  bool SetOemCustomConfiguration(int32_t, const std::vector<uint8_t>&) override { return accept; }
  bool SetUserProfile(const hsvq_hal::UserProfile& profile) override {
    user_profile = profile;
    return accept;
  }
  // The two profile forms are kept apart, so a test can check that one request delivered both.
  bool SetUserProfile(const hmo::msg::Profile& profile) override {
    hmo_profile = profile;
    return accept;
  }
  bool SetLowHeartRateAlertParams(
      const hsvq_hal::tarvix::Request_HeartRateNotificationParameters& p) override {
    low_alert = p;
    return accept;
  }
  bool SetElevatedHeartRateAlertParams(
      const hsvq_hal::tarvix::Request_HeartRateNotificationParameters& p) override {
    elevated_alert = p;
    return accept;
  }
  bool SetHeartRateAlertParams(const hmo::msg::HeartRateAlertConfiguration& p) override {
    hmo_alert = p;
    return accept;
  }

  bool AddGoal(const GoalConfig& goal) override {
    goals.push_back(goal);
    return accept;
  }
  // An override hides the base's overloads of the same name; the using-declaration after it keeps
  // them callable through this type.
  bool RemoveGoal(int32_t id) override {
    removed_goal_ids.push_back(id);
    return accept;
  }
  using SensorClientsManager::RemoveGoal;
  bool RemoveGoalsOfDataTypes(const std::vector<SensorDataType>& types) override {
    removed_goal_types.push_back(types);
    return accept;
  }
  bool AddSegmentTransitionGoal(const GoalConfig& goal) override {
    transition_goals.push_back(goal);
    return accept;
  }
  bool RemoveSegmentTransitionGoal() override {
    ++transition_goal_removals;
    return accept;
  }
  bool SetBodyResponseNotification(const GoalConfig& goal) override {
    body_response_goals.push_back(goal);
    return accept;
  }
  bool RemoveBodyResponseNotification() override {
    ++body_response_removals;
    return accept;
  }
  // A test makes an id count as a body-response goal by storing it in 'body_response_id'.
  bool HasBodyResponseNotificationGoal(int32_t id) override { return id == body_response_id; }
  bool ConfigAutoStartDetection(const std::vector<ArAutoStartConfiguration>& configs) override {
    auto_start.push_back(configs);
    return accept;
  }

  bool StartTracking(const SensorClientConfig& config, uint64_t, uint64_t duration_offset,
                     bool paused) override {
    // 'duration_offset' and 'paused' here are the parameters, which hide the members of the same
    // names; those members are written by UpdateOffsets and PauseTracking.
    started.push_back({config, duration_offset, paused});
    return accept;
  }
  bool PauseTracking(const std::vector<SensorDataType>& types, uint64_t) override {
    paused.push_back(types);
    return accept;
  }
  bool ResumeTracking(const std::vector<SensorDataType>& types, uint64_t) override {
    resumed.push_back(types);
    return accept;
  }
  bool UpdateTracking(const SensorClientConfig& config) override {
    updated.push_back(config);
    return accept;
  }
  bool UpdateOffsets(const std::vector<SensorDataOffset>& offsets, uint64_t duration) override {
    offset_updates.push_back(offsets);
    // Only the latest duration is kept, whereas the offsets of each call are appended.
    duration_offset = duration;
    return accept;
  }
  bool SetAggregations(const std::vector<SensorClientConfig>& configs,
                       const std::optional<SensorClientConfig>&) override {
    aggregations.push_back(configs);
    return accept;
  }
  bool PauseAggregation(const std::vector<SensorDataType>& types, uint64_t) override {
    paused_aggregations.push_back(types);
    return accept;
  }
  bool StopAggregation(const std::vector<SensorDataType>& types) override {
    stopped_aggregations.push_back(types);
    return accept;
  }
  // Only the types are recorded; the configurations and the time are dropped.
  bool StartAggregation(const std::vector<SensorClientConfig>&,
                        const std::vector<SensorDataType>& types, uint64_t) override {
    started_aggregations.push_back(types);
    return accept;
  }

  // With 'flush_callback' set the acknowledgement comes before the return value, and it comes even
  // if 'accept_flush' is false.
  bool Flush(const std::vector<SensorDataType>& types) override {
    {
      // The lock ends before the callback runs: completing one flush can make the service send the
      // next, which re-enters Flush on this thread, and std::mutex cannot be locked twice.
      std::lock_guard lock(mutex);
      flushes.push_back(types);
      outstanding = types;
    }
    if (flush_callback != nullptr) flush_callback->OnFlushCompleted(types);
    return accept_flush;
  }
  // Acknowledges the types of the latest flush on the service's behalf. Swapping them out means a
  // second abort with no flush between is counted but acknowledges nothing. The callback runs
  // unlocked for the same reason as in Flush.
  void AbortFlush() override {
    std::vector<SensorDataType> types;
    {
      std::lock_guard lock(mutex);
      ++aborts;
      types.swap(outstanding);
    }
    if (callback != nullptr && !types.empty()) callback->OnFlushCompleted(types);
  }

  // Needs 'hold_stop' set: without it 'in_stop' rises and falls under a single lock, so this wait
  // would not see it.
  void WaitUntilStopping() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return in_stop; });
  }
  // Counts StopTracking calls, not types, and returns at once if enough were already made.
  void WaitForStops(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped.size() >= n; });
  }
  void Release() {
    // The flag changes under the mutex so that a waiter between its check and its sleep cannot
    // miss the wake-up.
    std::lock_guard lock(mutex);
    hold_stop = false;
    changed.notify_all();
  }

  std::vector<SensorDataType> supported;
  std::vector<SensorDataType> tracked;
  std::vector<::aidl::vendor::norvale_hathwick::healthservices::MetricsMapping> mapping;
  // The verdict of the recording calls other than Flush.
  bool accept = true;
  bool accept_flush = true;
  float pool_length = 0.0f;
  int32_t body_response_id = -100;
  // Borrowed pointers; null means no acknowledgement is sent.
  SensorClientCallback* callback = nullptr;        // receives aborted flushes
  SensorClientCallback* flush_callback = nullptr;  // acknowledges flushes at once
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<SensorDataType>> stopped;
  bool hold_stop = false;
  bool in_stop = false;

  // Unset until the matching setter is called, then holds the latest value.
  std::optional<hsvq_hal::UserProfile> user_profile;
  std::optional<hmo::msg::Profile> hmo_profile;
  std::optional<hsvq_hal::tarvix::Request_HeartRateNotificationParameters> low_alert;
  std::optional<hsvq_hal::tarvix::Request_HeartRateNotificationParameters> elevated_alert;
  std::optional<hmo::msg::HeartRateAlertConfiguration> hmo_alert;
  std::vector<GoalConfig> goals;
  std::vector<int32_t> removed_goal_ids;
  std::vector<std::vector<SensorDataType>> removed_goal_types;
  std::vector<GoalConfig> transition_goals;
  int transition_goal_removals = 0;
  std::vector<GoalConfig> body_response_goals;
  int body_response_removals = 0;
  std::vector<std::vector<ArAutoStartConfiguration>> auto_start;
  std::vector<Started> started;
  std::vector<std::vector<SensorDataType>> paused;
  std::vector<std::vector<SensorDataType>> resumed;
  std::vector<SensorClientConfig> updated;
  std::vector<std::vector<SensorDataOffset>> offset_updates;
  uint64_t duration_offset = 0;
  std::vector<std::vector<SensorClientConfig>> aggregations;
  std::vector<std::vector<SensorDataType>> paused_aggregations;
  std::vector<std::vector<SensorDataType>> stopped_aggregations;
  std::vector<std::vector<SensorDataType>> started_aggregations;
  std::vector<std::vector<SensorDataType>> flushes;
  // Types of the latest flush: replaced by Flush, emptied by AbortFlush.
  std::vector<SensorDataType> outstanding;
  int aborts = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
