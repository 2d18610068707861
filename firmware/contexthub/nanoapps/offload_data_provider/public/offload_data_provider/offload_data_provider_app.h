#pragma once

// The offload data provider nanoapp ("OffloadDataProviderApp"): gathers the
// live workout and all-day values that other nanoapps and the health-metrics
// library post to it, and
//  - passes every value at once to the UI data service as one sample, and
//  - while the host asks for streaming (its utility request: field 1 start,
//    field 2 stop), collects them with proto_helper and sends one
//    session-sync DataMessage a second from local endpoint 129
//    ("/mcu/health/tracking") to the host's endpoint 130
//    ("/android/health/tracking") over the wear-comms offload service.
//
// A start request while wear-comms is unavailable is kept and carried out
// when the service reports ready (event 0x7010); losing the service while
// streaming (0x7011) stops the uploads and keeps the request. A second that
// cannot be sent is lost (its values were cleared when it was encoded) and
// counted. Runs on the CHRE event thread only.

#include <array>
#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "offload_data_provider/ui_data.h"
#include "offload_data_provider/wear_comms.h"
#include "pw_bytes/span.h"
#include "pw_status/status.h"
#include "vek/shared/nanoapp_ids.h"

namespace hmo {
struct OffloadUpdate;
}

namespace chre::offload_data_provider {

inline constexpr uint64_t kAppId = vek::nanoapp_ids::kOffloadDataProvider;
inline constexpr uint32_t kLocalEndpointId = 129;
inline constexpr const char* kLocalEndpointName = "/mcu/health/tracking";
inline constexpr uint32_t kRemoteEndpointId = 130;
inline constexpr const char* kRemoteEndpointName = "/android/health/tracking";
inline constexpr size_t kUploadBufferSize = 994;
inline constexpr uint64_t kUploadPeriodNs = 1'000'000'000;
inline constexpr uint64_t kLogIntervalNs = 30'000'000'000;

// Senders (app ids) and their events.
inline constexpr uint64_t kDistanceAppId = vek::nanoapp_ids::kDistance;
inline constexpr uint64_t kElevationAppId = vek::nanoapp_ids::kElevation;
inline constexpr uint64_t kCardioLoadAppId = vek::nanoapp_ids::kCardioLoad;
inline constexpr uint64_t kTrajectoryAppId = vek::nanoapp_ids::kTrajectory;
inline constexpr uint64_t kStepCountAppId = vek::nanoapp_ids::kStepCount;
inline constexpr uint64_t kMetricsManagerAppId = vek::nanoapp_ids::kRunningMetricsManager;
inline constexpr uint16_t kEventAllDay = 0x8000;
inline constexpr uint16_t kEventWorkout = 0x8001;
inline constexpr uint16_t kEventHmoUpdate = 0x8FFF;

// Samples received, all day and in the last workout.
enum AllDayCounter : size_t {
  kAllDaySteps,
  kAllDayDistance,
  kAllDayElevationGain,
  kAllDayFloors,
  kAllDayAzm,
  kAllDayCalories,
  kAllDayCardioLoad,
  kAllDayMoveScore,
  kAllDayCounterCount,
};
enum WorkoutCounter : size_t {
  kWorkoutSteps,
  kWorkoutDistance,
  kWorkoutElevationGain,
  kWorkoutAbsoluteElevation,
  kWorkoutFloors,
  kWorkoutPace,
  kWorkoutSpeed,
  kWorkoutStepsPerMinute,
  kWorkoutAzm,
  kWorkoutCalories,
  kWorkoutCardioLoad,
  kWorkoutHrZones,
  kWorkoutSwimLaps,
  kWorkoutCounterCount,
};

// The parts the provider works with: the wear-comms service, the UI data
// service, and the host application its endpoints admit.
struct Services {
  vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& wear_comms;
  vek::ui_data::SensorSampleConsumer& ui_data;
  const char* package_name;
  const char* certificate_digest;
};

class OffloadDataProvider {
 public:
  explicit OffloadDataProvider(const Services& services);
  ~OffloadDataProvider();
  OffloadDataProvider(const OffloadDataProvider&) = delete;
  OffloadDataProvider& operator=(const OffloadDataProvider&) = delete;

  bool Initialize();
  void HandleEvent(uint32_t sender_instance_id, uint16_t event_type, const void* event_data);

  bool streaming_active() const { return streaming_active_; }
  bool streaming_pending() const { return streaming_pending_; }
  bool wear_comms_ready() const { return wear_comms_ready_; }
  uint32_t all_day(AllDayCounter counter) const { return all_day_[counter]; }
  uint32_t workout(WorkoutCounter counter) const { return workout_[counter]; }
  uint32_t failed_uploads() const { return failed_uploads_; }

 private:
  using MetricKind = vek::ui_data::MetricKind;

  void HandleUserEvent(uint32_t sender_instance_id, uint16_t event_type, const void* data);
  void HandleMessageFromHost(const void* data);
  void HandleStartStreaming();
  void HandleStopStreaming();
  void StartUploads();
  void SetupRts(bool enable);
  void HandleWearCommsOffloadReady();
  void HandleWearCommsOffloadUnavailable();
  void HandleDebugDump();
  pw::Status SendWearCommsMessage(pw::ConstByteSpan bytes);

  void HandleDistanceData(const void* data);
  void HandleDataFromMetricsManager(uint16_t event_type, const void* record);
  // A workout sample from a metrics-manager record, and its segment sample
  // when the record's segment marker is set.
  template <typename Sample, typename T>
  void SendAveraged(const void* record, size_t segment_marker, size_t segment_average, T value,
                    T average);
  void HandleStepCountData(uint16_t event_type, const void* data);
  void HandleElevationData(uint16_t event_type, const void* data);
  void HandleCardioLoadData(uint16_t event_type, const void* data);
  void HandleTrajectoryData(const void* data);
  void HandleHmoData(const hmo::OffloadUpdate& update);
  // The families of offload updates; each answers true when it took the
  // update's type.
  bool HandleHmoHeartRate(const hmo::OffloadUpdate& update);
  bool HandleHmoRunning(const hmo::OffloadUpdate& update);
  bool HandleHmoTotals(const hmo::OffloadUpdate& update);
  bool HandleHmoSwim(const hmo::OffloadUpdate& update);
  bool HandleHmoSessionState(const hmo::OffloadUpdate& update);
  void CountWorkoutOrAllDay(MetricKind kind, WorkoutCounter workout, AllDayCounter all_day);
  void LogHmoData(const char* label, float value, uint64_t& last_log_ns);

  Services services_;
  vek::mf_services::wear_comms_offload::ChreLocalEndpoint local_endpoint_;
  vek::mf_services::wear_comms_offload::RemoteEndpoint remote_endpoint_;
  uint32_t timer_id_;
  bool streaming_pending_ = false;
  bool streaming_active_ = false;
  bool wear_comms_ready_ = false;
  std::array<uint32_t, kAllDayCounterCount> all_day_{};
  std::array<uint32_t, kWorkoutCounterCount> workout_{};
  uint32_t failed_uploads_ = 0;
  uint64_t last_distance_log_ns_ = 0;
  uint64_t last_segment_distance_log_ns_ = 0;
  uint64_t last_pace_log_ns_ = 0;
  uint64_t last_speed_log_ns_ = 0;
};

class OffloadDataProviderApp final : public vek::chre::StaticNanoapp {
 public:
  explicit OffloadDataProviderApp(const Services& services);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The provider of the running nanoapp (null before the start).
  static OffloadDataProvider* provider();

 private:
  Services services_;
};

}  // namespace chre::offload_data_provider
