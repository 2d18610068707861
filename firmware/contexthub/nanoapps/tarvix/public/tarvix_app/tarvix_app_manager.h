#pragma once

// The wellness nanoapp ("TarvixAlgolibApp"): it hosts the wellness library,
// feeds it the CHRE sensor data (sensor_feed.h), ticks it once a second,
// takes the host's and the command-line utility's requests and publishes
// the library's results: the sleep state to the nanoapps that follow it and
// to the health service, one-byte events to its subscribers (the smart-wake
// nanoapp) and replies to the client that asked.
//
// Replies go to the endpoint of the request they answer; unsolicited
// results (site data, sleep state, alerts) go only to the health service
// (0x9026), so no other client can redirect them. The utility's requests that fake
// safety-relevant events (a generated heart-rate alert, the wrist override)
// are honoured only in a build with debug commands. Event thread only.

#include <cstdint>

#include "chre.h"
#include "chre/util/fixed_size_vector.h"
#include "hmo/health_metrics_provider.h"
#include "nanoapps/common/subscription_manager.h"
#include "tarvix_app/algolib.h"
#include "tarvix_app/body_response.h"
#include "tarvix_app/firmware_events.h"
#include "tarvix_app/host_request.h"
#include "tarvix_app/metric_consumers.h"
#include "tarvix_app/response_writer.h"
#include "tarvix_app/sensor_feed.h"
#include "tarvix_app/site_data_provider.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::tarvix {

inline constexpr uint64_t kTarvixAppId = vek::nanoapp_ids::kWellness;
inline constexpr uint32_t kTarvixAppVersion = 2;
inline constexpr uint64_t kSmartWakeAppId = vek::nanoapp_ids::kSmartWake;

inline constexpr uint16_t kEventSleepState = 0x8004;
inline constexpr uint16_t kEventSwimDistance = 0x8006;
inline constexpr uint16_t kEventSprennSample = 0x8007;
inline constexpr uint16_t kEventHrAtRestFeatures = 0x8008;
inline constexpr uint16_t kEventHrvFeatures = 0x800A;
inline constexpr uint64_t kDistanceAppId = vek::nanoapp_ids::kDistance;
inline constexpr uint64_t kCardioLoadAppId = vek::nanoapp_ids::kCardioLoad;
inline constexpr uint64_t kFeatureReceiverAppId = vek::nanoapp_ids::kFeatureReceiver;
inline constexpr uint16_t kEventRegister = 0x8100;
inline constexpr uint16_t kEventUnregister = 0x8101;
inline constexpr uint16_t kEventSleepCoefficient = 0x8500;
inline constexpr uint16_t kEventRestingHeartRate = 0x8501;
inline constexpr uint16_t kEventSubscriberSleepState = 0x8502;
inline constexpr uint32_t kResponseMessageType = 2;
inline constexpr uint32_t kRequestMessageType = 1;

// Library sleep state → the byte nanoapps and subscribers get, and the
// state the host gets.
uint8_t SleepStateEnumTranslation(uint8_t library_state);
uint32_t SleepStateToHost(uint8_t library_state);

// What the manager counts for its tests and debug dump.
struct TarvixCounters {
  uint64_t ticks = 0;
  uint32_t skipped_ticks = 0;
  uint32_t site_data_flushes = 0;
  uint32_t site_data_messages = 0;
  uint32_t refused_debug_commands = 0;
  uint32_t sleep_messages = 0;
  uint32_t alerts_sent = 0;
  uint32_t msa_windows_sent = 0;
};

class TarvixAppManager : public hmo::HealthMetricsProvider, public AlgolibListener {
 public:
  struct Dependencies {
    Algolib& library;
    algolib::PpgClient& ppg;
    bool debug_commands;
    // The firmware's event publisher (swim laps, continuous-EDA minutes,
    // Sprenn features); none when null.
    FirmwareEvents* events = nullptr;
  };

  explicit TarvixAppManager(const Dependencies& deps);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  // Health metrics provider hooks.
  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) override;
  void OnProfile(hmo::Profile profile) override;
  void OnSwimmingPoolLength(float metres) override;

  // Library callbacks.
  void OnLibraryEvent(uint32_t event_id) override;
  void OnSiteData(uint32_t type, const void* record, size_t size) override;
  uint64_t MonotonicMs() override;
  uint64_t RealtimeMs() override;

  bool sensors_enabled() const { return sensors_enabled_; }
  uint16_t host_endpoint() const { return host_endpoint_; }
  const TarvixSiteDataProvider& site_data() const { return site_data_; }
  uint64_t wall_clock_offset_ns() const { return wall_clock_time_offset_ns_; }
  uint32_t exercise_state() const { return exercise_state_; }
  const TarvixCounters& counters() const { return counters_; }
  algolib::SensorFeed& feed() { return feed_; }
  const WellnessConsumers& consumers() const { return consumers_; }
  const SkinTemperatureFilter& skin_filter() const { return skin_filter_; }
  bool body_response_logs() const { return body_response_logs_; }

 private:
  bool AlgolibStart();
  void Tick();
  void HandleHostMessage(const chreMessageFromHostData& message);
  void HandleHostRequest(uint16_t endpoint, const hsvq_hal_tarvix_Request& request);
  void HandleUtilityRequest(const nanoapp_cli_util_TarvixNanoappRequest& request);
  void HandleHeartRate(const chreSensorFloatData& data);
  void HandleOnBody(const chreSensorFloatData& data);
  void HandleStepCounter(const chreSensorUint64Data& data);
  void StartSensors();
  void StopSensors();
  void ProcessAppLoggingMessage(bool enable);
  bool FlushSiteDataProvider();
  void SendFlushAckResponseToHost(uint16_t endpoint, uint64_t token);
  static bool PublishOpaqueRecords(void* self, const uint8_t* data, size_t size, uint16_t endpoint);
  void SleepStateUpdated();
  void SendSleepStateToHost(uint8_t previous, uint8_t current);
  bool SendResponse(uint16_t endpoint, const ResponseParts& parts);
  void RetrieveAndPublishRestingHeartRate();
  void PublishSleepCoefficient();
  void SendDistanceUpdate();
  void SprennFeaturesUpdated();
  void PublishByte(uint16_t event, uint8_t value);
  void HandleMsaConfiguration(const hsvq_hal_oem_msa_MsaConfiguration& config);
  void HandleRegistration(uint32_t instance, bool subscribe);
  void HandleNanoappStopped(const chreNanoappInfo& info);
  bool MatchesCachedSmartWakeNanoappId(uint32_t instance);
  void InitializeSubscriberMap();
  void ApplyLapSwimSettings(uint16_t settings);
  void HandleStartWorkout(uint32_t exercise_type);
  void HandleStopWorkout();
  void HandlePauseWorkout();
  void HandleResumeWorkout(uint32_t exercise_type);
  void DebugDump();
  void SkellinNotification();
  void SendSkellinToHost(const algo_hr_alert_info_t& info);
  void SkellinLogThresholds();
  void SetSkellinThresholds(const algo_skellin_thresholds_t* thresholds);
  void HandleBodyResponseCommand(uint32_t command);
  void ProcessSiteRecord(uint32_t type, const void* record, size_t size);

  struct Subscriber {
    uint64_t app_id;
    uint32_t instance_id;
    bool valid;
  };

  Algolib& library_;
  algolib::SensorFeed feed_;
  WellnessConsumers consumers_;
  const bool debug_commands_;
  FirmwareEvents* const events_;
  uint16_t host_endpoint_ = kUnspecifiedEndpoint;
  uint32_t timer_id_ = CHRE_TIMER_INVALID;
  uint64_t sec_counter_ = 0;
  uint64_t last_monotonic_tick_ns_ = 0;
  uint64_t last_hosttime_tick_ns_ = 0;
  uint64_t last_realtime_tick_ns_ = 0;
  uint64_t wall_clock_time_offset_ns_ = 0;
  uint64_t previous_realtime_ms_ = 0;
  float hr_sum_ = 0.0f;
  uint32_t hr_confidence_sum_ = 0;
  uint32_t hr_count_ = 0;
  uint32_t seconds_host_awake_ = 0;
  float last_skin_temperature_ = 0.0f;
  bool sensors_enabled_ = false;
  uint32_t hr_handle_ = 0;
  uint32_t llob_handle_ = 0;
  uint32_t step_count_handle_ = 0;
  chre::FixedSizeVector<Subscriber, 1> subscribed_instance_ids_;
  chre::common::SubscriptionManager<3> subscriptions_{
      {kEventSleepCoefficient, kEventRestingHeartRate, kEventSubscriberSleepState}};
  uint8_t sleep_state_ = 0;
  TarvixSiteDataProvider site_data_;
  SkinTemperatureFilter skin_filter_;
  bool body_response_logs_ = false;
  uint32_t msa_window_start_ = 0;
  uint32_t exercise_state_ = 0;  // 0 none, 1 started, 2 paused
  TarvixCounters counters_;
};

}  // namespace chre::tarvix
