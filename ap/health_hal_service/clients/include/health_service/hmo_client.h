#pragma once

// The sensor client of one health-metrics-offload metric family (a
// canonical type): the tracking, subscription, flush, offset, goal,
// configuration and geoid-height requests to its nanoapp (tags 1-6 of the
// hmo messages), the two files it keeps under "/data/vendor/hsvqhal/", and
// the decoding of what the nanoapp sends back (chunked data batches,
// achieved goals, flush acknowledgements, persistent configurations and
// geoid-height requests).
//
// Reassembly keeps one buffer per chunked tag (2 and 7), each at most
// kMaxBatchBytes; a batch that outgrows it, or that does not decode, is
// dropped whole and counted, and both buffers are emptied when the nanoapp
// disconnects, so chunks of different or stale batches never join.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "health_service/altitude_service_client.h"
#include "health_service/goals.h"
#include "health_service/nanoapp_connections_manager.h"
#include "hmo_msg.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

enum class PlatformConfig : int32_t { kHeartRateAlert = 0, kProfile = 1, kSwimmingPoolLength = 2 };

// Host-to-nanoapp message types (the tags).
enum class ChreHostTag : uint32_t {
  kSetTracking = 1,
  kAddGoal = 2,
  kRemoveGoal = 3,
  kFlush = 4,
  kSetConfigurations = 5,
  kSetGeoidHeight = 6,
};

inline constexpr char kHsvqHalDataDirectory[] = "/data/vendor/hsvqhal/";

// The nanoapp's batching period (whole seconds, 0 streams) for a maximum
// report latency: no longer than asked, so below 1 s it streams. A negative
// latency is refused before it gets here; it streams too.
uint32_t LatencyToBatchingPeriodS(int32_t max_report_latency_ms);

class HmoClient : public NanoappSensorClient {
 public:
  struct Options {
    // Elapsed real time in milliseconds (default: the platform's clock).
    std::function<uint64_t()> clock_ms;
    // For the elevation-gain client's altitude lookups.
    AltitudeServiceClient::Options altitude;
  };
  struct EventCounters {
    uint32_t start_workout = 0;
    uint32_t stop_workout = 0;
    uint32_t pause_workout = 0;
    uint32_t resume_workout = 0;
    uint32_t post_crash_resume_workout = 0;
    uint32_t data_updates_received = 0;
    uint32_t goals_added = 0;
    uint32_t goals_removed = 0;
    uint32_t goals_achieved = 0;
    uint32_t persistent_configs_received = 0;
    // Batches dropped whole: too large, or not decodable.
    uint32_t batches_dropped = 0;
  };

  static constexpr size_t kMaxBatchBytes = 64 * 1024;

  HmoClient(std::string name, hmo::msg::CanonicalType canonical_type,
            std::vector<hmo::msg::DataTypeDerivation> derivations, SensorClientCallback* callback,
            uint64_t app_id, GlobalLock& lock);
  HmoClient(std::string name, hmo::msg::CanonicalType canonical_type,
            std::vector<hmo::msg::DataTypeDerivation> derivations, SensorClientCallback* callback,
            uint64_t app_id, GlobalLock& lock, Options options);
  ~HmoClient() override;

  bool IsWorkoutDataTypeSupported(SensorDataType type) const override;
  bool IsAlwaysOnDataTypeSupported(SensorDataType type) const override;
  std::vector<SensorDataType> GetSupportedWorkoutDataTypes() const override {
    return workout_data_types_;
  }
  std::vector<SensorDataType> GetSupportedAlwaysOnDataTypes() const override {
    return always_on_data_types_;
  }
  bool ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent event,
                                  const std::optional<SensorTrackingConfig>& config) override;
  bool SetAggregation(const SensorClientConfig& config,
                      std::optional<SensorClientConfig> workout) override;
  bool StartWorkout() override;
  bool StopWorkout() override;
  bool PauseWorkout() override;
  bool ResumeWorkout() override;
  bool StopAggregation() override;
  bool StartAlwaysOn() override;
  bool StopAlwaysOn() override;
  bool FlushBatchBuffer(SensorCounterType counter) override;
  bool SetOffset(const SensorDataOffset& offset) override;
  bool PushCalibration() override;
  bool PushAlwaysOnOffset() override;
  bool PushWorkoutOffset() override;
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;
  void OnNanoappConnected() override;
  void OnNanoappDisconnected() override;
  bool SubscribeForBatchingData(SensorCounterType counter, unsigned int period_s) override;
  bool SubscribeForStreamingData(SensorCounterType counter) override;

  bool AddGoal(const GoalConfig& goal);
  bool RemoveGoal(int32_t goal_id);
  bool RemoveGoalsOfDataTypes(const std::vector<SensorDataType>& types);
  bool UpdateHeartRateAlert(const hmo::msg::HeartRateAlertConfiguration& config);
  bool UpdateProfile(const hmo::msg::Profile& profile);
  bool UpdateSwimmingPoolLength(float meters);
  bool UpdateOemCustomConfiguration(int32_t id, const std::vector<uint8_t>& bytes);
  void SubscribeToPlatformConfig(PlatformConfig config) { platform_configs_.insert(config); }
  void SubscribeToOemCustomConfig(uint8_t id) { oem_config_ids_.insert(id); }

  // The altitude client's answer: sent to the nanoapp as SetGeoidHeight.
  void OnGeoidHeightReceivedCallback(bool success, double geoid_height_m, double latitude_deg,
                                     double longitude_deg, float expiration_distance_m);

  hmo::msg::CanonicalType canonical_type() const { return canonical_type_; }
  const std::string& algo_config_path() const { return algo_config_path_; }
  const std::string& last_passive_update_path() const { return last_passive_update_path_; }
  const EventCounters& events() const { return events_; }
  bool segment_active() const { return segment_active_; }
  const std::optional<hmo::msg::SetConfigurations>& stored_configuration() const {
    return stored_configuration_;
  }
  const std::optional<hmo::msg::MetricValue>& last_passive_value() const {
    return last_passive_value_;
  }
  const std::optional<hmo::msg::MetricValue>& last_workout_value() const {
    return last_workout_value_;
  }
  const std::map<int32_t, GoalConfig>& goals() const { return goals_; }

 private:
  enum class Chunked { kDataUpdates = 0, kFlatDataUpdates = 1 };
  struct Reassembly {
    std::string bytes;
    bool overflowed = false;
  };

  bool SendHmoMessageToNanoApp(ChreHostTag tag, const google::protobuf::MessageLite& message);
  bool UpdateTracking(hmo::msg::TrackingCommand command, const SensorTrackingConfig& config,
                      const std::vector<SensorDataType>& types);
  bool UpdateBatchRate(uint32_t value, const std::vector<SensorDataType>& types);
  void AddDerivations(hmo::msg::SetTracking& message, const std::vector<SensorDataType>& types,
                      bool with_segment) const;
  std::optional<hmo::msg::AddGoal> BuildAddGoal(const GoalConfig& goal) const;
  bool RemoveGoalLocked(int32_t goal_id);
  void PushAllGoals();
  // Stores the setting, writes the file and sends the configuration.
  bool StoreAndSendConfiguration(const std::function<void(hmo::msg::SetConfigurations&)>& set);
  bool WriteStoredConfiguration();
  void ReadSetAlgoConfigFromFile();
  void ReadLastPassiveUpdateFromFile();
  void UpdatePassiveOffset(const std::optional<hmo::msg::MetricValue>& value);

  // Incoming.
  // Appends a chunk; false once the batch outgrew its buffer.
  void AppendChunk(Chunked which, const std::vector<uint8_t>& payload);
  // The whole batch, or none when it overflowed (counted); empties it.
  std::optional<std::string> TakeBatch(Chunked which, const std::vector<uint8_t>& last);
  // The joined batch `which` ends with `last`, parsed as `Batch`, when it is
  // this client's type and carries its time base; a batch that does not
  // parse is counted as dropped.
  template <typename Batch>
  std::optional<Batch> ParseBatch(Chunked which, const std::vector<uint8_t>& last);
  void HandleDataUpdatesEndMessage(const std::vector<uint8_t>& payload);
  void HandleFlatDataUpdatesEndMessage(const std::vector<uint8_t>& payload);
  void HandleAchievedGoalMessage(const std::vector<uint8_t>& payload);
  void HandleFlushCompletedMessage(const std::vector<uint8_t>& payload);
  void HandlePersistentConfigurationMessage(const std::vector<uint8_t>& payload);
  void HandlePollGeoidHeightMessage(const std::vector<uint8_t>& payload);
  std::optional<SensorEvent> HandleMetricData(int64_t t_us, const hmo::msg::FlatDataUpdate& u);
  std::optional<SensorEvent> HandleStatsData(int64_t t_us, const hmo::msg::FlatDataUpdate& u);
  std::optional<SensorEvent> HandleMetricData(int64_t t_us, const hmo::msg::DataUpdate& u);
  std::optional<SensorEvent> HandleStatsData(int64_t t_us, const hmo::msg::DataUpdate& u);
  void SaveLastReceivedMetricValue(const hmo::msg::FlatDataUpdate& u);
  void SaveLastReceivedMetricValue(const hmo::msg::DataUpdate& u);
  void SaveLastReceivedStatsValue(const hmo::msg::FlatDataUpdate& u);
  void SaveLastReceivedStatsValue(const hmo::msg::DataUpdate& u);
  void PublishAvailability(const std::vector<SensorEvent>& events);
  void Publish(std::vector<SensorEvent> events);

  uint64_t NowMs() const;

  Options options_;
  hmo::msg::CanonicalType canonical_type_;
  bool segment_active_ = false;
  uint32_t aggregation_id_ = 0;
  std::vector<hmo::msg::DataTypeDerivation> derivations_;
  std::string algo_config_path_;
  std::string last_passive_update_path_;
  std::vector<SensorDataType> always_on_data_types_;
  std::vector<SensorDataType> workout_data_types_;
  std::map<int32_t, GoalConfig> goals_;
  std::optional<hmo::msg::MetricValue> last_passive_value_;
  std::optional<hmo::msg::MetricValue> last_workout_value_;
  std::optional<hmo::msg::MetricValue> last_segment_value_;
  std::optional<hmo::msg::StatsData> last_workout_stats_;
  std::optional<hmo::msg::StatsData> last_segment_stats_;
  std::optional<hmo::msg::SetConfigurations> stored_configuration_;
  Reassembly reassembly_[2];
  std::set<PlatformConfig> platform_configs_;
  std::set<uint8_t> oem_config_ids_;
  std::unique_ptr<AltitudeServiceClient> altitude_client_;
  EventCounters events_;
  uint32_t last_sent_start_timestamp_ms_ = 0;
  uint32_t last_sent_workout_duration_ms_ = 0;
  uint32_t last_sent_segment_duration_ms_ = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
