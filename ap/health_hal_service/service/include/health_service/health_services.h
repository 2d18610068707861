/*
 * Stands between Binder callers and the sensor clients. Requests come down through the
 * BnHealthServices overrides, with LockRequest to serialise them, and reach the clients through
 * manager_; events, availability and flush acknowledgements come back up through the
 * SensorClientCallback overrides. Initialize has to come before any request that needs the
 * clients, because manager_ starts out null. The two directions can run on different threads, so
 * much of the shared state is atomic or sits beside a mutex, and flush requests pass through
 * flush_controller_ under global_lock_.
 */
#pragma once

// The health-services Binder service: registration, the one listener and its
// death, the request lock, failure accounting, dump, and the queries and
// setters answered from the device's tables and the sensor clients.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <aidl/android/frameworks/stats/VendorAtom.h>
#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServices.h>

#include "health_service/capabilities.h"
#include "health_service/data_update_batch.h"
#include "health_service/flush_controller.h"
#include "health_service/global_lock.h"
#include "health_service/goals.h"
#include "health_service/sensor_client_callback.h"
#include "health_service/sensor_clients_manager.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

inline constexpr char kHealthServicesInstance[] =
    "vendor.norvale_hathwick.healthservices.IHealthServices/default";
inline constexpr int32_t kHsvqHalRequestFailedAtomId = 100206;

// Reports one vendor atom; the platform's reporter asks the statistics
// service (see LogHsvqHalRequestFailedAtom).
using AtomReporter = std::function<bool(const ::aidl::android::frameworks::stats::VendorAtom&)>;
bool ReportToStatsService(const ::aidl::android::frameworks::stats::VendorAtom& atom);
bool LogHsvqHalRequestFailedAtom(const AtomReporter& reporter, uint64_t time_ns, int32_t error_code,
                                 int32_t request_type, uint32_t site);

// The registration action: adds the service under its instance name, once.
std::function<void()> MakeRegistrationAction(std::weak_ptr<hs::IHealthServices> service);

// The mutexes, atomics and thread make this type neither copyable nor movable. As an NDK binder
// object it is reference counted and created through ndk::SharedRefBase::make, which is what lets
// MakeRegistrationAction hold it weakly.
class HealthServices : public hs::BnHealthServices, public SensorClientCallback {
 public:
  using ManagerFactory = std::function<std::unique_ptr<SensorClientsManager>(
      HealthServices& service, std::function<void()> registration)>;

  struct Options {
    AtomReporter atoms = ReportToStatsService;
    // Borrowed, not owned: options_ keeps the pointer for the service's lifetime, so the factory
    // must live at least as long.
    TimerFactory* timers = &PosixTimers();
    CapabilityFlags flags = GetCapabilityFlags();
    std::chrono::milliseconds request_lock_timeout{5000};
  };

  // There are two constructors because a default argument could not do the job: the member
  // initialisers of the nested Options are not usable there until HealthServices is complete.
  HealthServices();
  explicit HealthServices(Options options);
  // A std::thread destroyed while joinable ends the process, so segment_thread_ has to be joined
  // before the members go. They are destroyed in reverse order of declaration: the flush timer,
  // the flush controller and the locks go before manager_.
  ~HealthServices() override;

  // The factory's parameters are the service, which can act as the clients' callback, and a
  // registration action, so whoever builds the manager can pick the moment the service becomes
  // visible to callers.
  bool Initialize(std::function<void()> registration, const ManagerFactory& factory);

  ndk::ScopedAStatus getSupportedGoals(std::vector<hs::DataTypeGoal>* result) override;
  ndk::ScopedAStatus getSupportedMetrics(std::vector<hs::DataType>* result) override;
  ndk::ScopedAStatus getAutoStartCapabilities(hs::AutoStartCapabilities* result) override;
  ndk::ScopedAStatus getAutoPauseAndResumeEnabledExerciseTypes(
      std::vector<hs::ExerciseType>* result) override;
  ndk::ScopedAStatus getAutoStopEnabledExerciseTypes(
      std::vector<hs::ExerciseType>* result) override;
  ndk::ScopedAStatus startAutomaticExerciseDetection(
      const std::vector<hs::AutoStartConfig>& configs,
      const std::optional<hs::AutoStartEvent>& event) override;
  ndk::ScopedAStatus stopAutomaticExerciseDetection(
      const std::vector<hs::ExerciseType>& types) override;
  ndk::ScopedAStatus startTracking(const hs::TrackingConfig& config,
                                   const std::vector<hs::DataType>& types,
                                   const std::vector<hs::DataTypeOffset>& offsets,
                                   bool paused) override;
  ndk::ScopedAStatus pauseTracking(const std::vector<hs::DataType>& types) override;
  ndk::ScopedAStatus resumeTracking(const std::vector<hs::DataType>& types) override;
  ndk::ScopedAStatus stopTracking(const std::vector<hs::DataType>& types) override;
  // Several requests can be waiting: FlushController queues them and lets one be current. The next
  // is handed out when the current one has no types left, so a silent nanoapp would hold up the
  // queue if AbortFlush did not have the clients report their flushes completed.
  ndk::ScopedAStatus flush(int32_t id, const std::vector<hs::DataType>& types) override;
  ndk::ScopedAStatus updateTrackingConfig(const hs::TrackingConfig& config,
                                          const std::vector<hs::DataType>& types) override;
  ndk::ScopedAStatus resetDataTypeOffsets(const std::vector<hs::DataTypeOffset>& offsets) override;
  ndk::ScopedAStatus addGoal(const hs::DataTypeGoal& goal) override;
  ndk::ScopedAStatus removeGoal(const hs::DataTypeGoal& goal) override;
  ndk::ScopedAStatus setDataListener(
      const std::shared_ptr<hs::IHealthServicesCallback>& listener) override;
  ndk::ScopedAStatus setHeartRateAlertParams(const hs::HrAlertParams& params) override;
  ndk::ScopedAStatus setProfile(float a, float b, int32_t c, hs::Gender gender) override;
  ndk::ScopedAStatus setSwimmingPoolLength(int32_t meters) override;
  ndk::ScopedAStatus setGolfShotDetectionParams(const hs::GolfShotDetectionParams& params) override;
  ndk::ScopedAStatus setOemCustomConfiguration(int32_t type,
                                               const std::vector<uint8_t>& bytes) override;
  ndk::ScopedAStatus setTestMode(bool enabled) override;
  ndk::ScopedAStatus getSupportedMetricsMapping(std::vector<hs::MetricsMapping>* result) override;
  ndk::ScopedAStatus startTrackingWithAggregations(
      const hs::TrackingConfig& config, const std::vector<hs::DataType>& types,
      const std::vector<hs::DataTypeOffset>& offsets, bool paused,
      const std::vector<hs::AggregationConfigWithStartInfo>& aggregations) override;
  ndk::ScopedAStatus startNewAggregations(
      const std::vector<hs::AggregationConfig>& aggregations) override;
  ndk::ScopedAStatus setSwimmingPoolLengthMeters(float meters) override;
  ndk::ScopedAStatus removeGoalById(int32_t id) override;
  ndk::ScopedAStatus scheduleAggregationTransition(
      const hs::AggregationTransitionConfig& config) override;
  ndk::ScopedAStatus cancelScheduledAggregationTransition() override;
  ndk::ScopedAStatus getConnectedDevicesCapabilities(
      hs::ConnectedDevicesCapabilities* result) override;
  ndk::ScopedAStatus getAggregationCapabilities(hs::AggregationCapabilities* result) override;

  binder_status_t dump(int fd, const char** args, uint32_t count) override;

  // SensorClientCallback.
  void OnSensorEvent(SensorEventType type, const std::vector<SensorEvent>& events) override;
  // FlushController strikes acknowledged types off the current request. With heart rate and pace
  // outstanding, an acknowledgement of heart rate leaves pace; a second one for heart rate names
  // one entry and strikes off none, so RemoveFlushedDataTypes answers false.
  void OnFlushCompleted(const std::vector<SensorDataType>& types) override;
  void OnAvailabilityUpdate(const std::vector<Availability>& entries) override;
  void OnLargeDataUpdate(std::vector<hs::LargeDataUpdate>&& updates) override;

  // The flush timer's action: the clients give up their outstanding flushes
  // and report them completed.
  void AbortFlush();

  void LogFailedRequest(const char* function, uint32_t site, const char* reason, int32_t error_code,
                        int32_t request_type);
  uint32_t failed_requests() const;
  uint32_t stray_samples() const { return stray_samples_.load(); }
  int32_t segment_number() const { return segment_number_.load(); }
  std::vector<hs::DataType> excluded_data_types() const;
  DataUpdateBatch& batch() { return batch_; }
  GlobalLock& global_lock() { return global_lock_; }

 private:
  // 5,000,000,000 ns is 5 s, the same span as the default request lock and global lock time-outs,
  // which are given as 5000 ms. The number does not fit in 32 bits, so it must stay in a 64-bit
  // type.
  static constexpr uint64_t kFlushTimeoutNs = 5000000000u;

  // Returns the shared_ptr by value, so the caller's copy keeps the listener alive through a call
  // even if listener_ is replaced meanwhile.
  std::shared_ptr<hs::IHealthServicesCallback> listener();
  std::vector<hs::DataType> SupportedDataTypes();
  bool ServeNextFlushRequest();
  void StartNewSegmentFromAnotherThread();
  // Counts and reports the events that arrived across a segment transition.
  void CheckStraySamples(const std::vector<SensorEvent>& events);
  bool HeldBack(SensorDataType type) const;
  void HandleGoalEvent(const std::vector<SensorEvent>& events);
  void HandleMetricDataEvents(const std::vector<SensorEvent>& events);
  void HandleLocationDataEvents(const std::vector<SensorEvent>& events);
  void SendNow(const std::vector<SensorEvent>& events, std::vector<hs::DataUpdate> updates);
  void ReportStraySample();

  // Static because the NDK death recipient takes a plain function pointer; the object is reached
  // through the cookie, so what that points to must stay valid while the link exists.
  static void OnListenerDied(void* cookie);
  void HandleListenerDeath();
  // Takes the request lock until the call's deadline; on time-out records
  // the failure at 'site' and answers EX_SERVICE_SPECIFIC in '*status'.
  std::unique_lock<std::recursive_timed_mutex> LockRequest(const char* function, uint32_t site,
                                                           int32_t request_type,
                                                           ndk::ScopedAStatus* status);
  ndk::ScopedAStatus Unsupported(const char* function, uint32_t site, int32_t request_type);

  Options options_;
  std::mutex listener_mutex_;
  std::shared_ptr<hs::IHealthServicesCallback> listener_;
  DataUpdateBatch batch_;
  ndk::ScopedAIBinder_DeathRecipient death_recipient_;
  std::unique_ptr<SensorClientsManager> manager_;
  // Recursive, so code holding it may take it again on the same thread without blocking itself;
  // timed, so LockRequest can give up.
  std::recursive_timed_mutex request_mutex_;
  // Must stay above flush_controller_, which binds a reference to it: members are built top down
  // and destroyed bottom up.
  GlobalLock global_lock_;
  FlushController flush_controller_{global_lock_};
  GoalsManager goals_manager_;
  std::unique_ptr<Timer> flush_timer_;
  std::atomic<int32_t> segment_number_{0};
  std::vector<hs::DataType> aggregation_data_types_;
  mutable std::mutex excluded_mutex_;
  std::vector<hs::DataType> excluded_data_types_;
  std::atomic<bool> internal_flush_pending_{false};
  std::atomic<int32_t> last_reported_flush_id_{0};
  std::optional<hs::AggregationConfig> scheduled_transition_;
  std::mutex segment_thread_mutex_;
  std::thread segment_thread_;
  std::atomic<bool> transition_in_progress_{false};
  std::atomic<uint64_t> transition_time_ns_{0};
  std::atomic<uint64_t> window_start_ns_{0};
  // Starts at the largest value, and window_max_ns_ at 0, so that a first window replaces both:
  // 300 ns gives min(UINT64_MAX, 300) = 300 and max(0, 300) = 300. The window figures are atomic
  // one by one, not as a group, so a reader can see a new minimum beside an old average.
  std::atomic<uint64_t> window_min_ns_{UINT64_MAX};
  std::atomic<uint64_t> window_max_ns_{0};
  std::atomic<uint64_t> window_average_ns_{0};
  std::atomic<uint32_t> transitions_{0};
  std::atomic<uint32_t> stray_samples_{0};
  // Mutable so that the const failed_requests() can lock it. The count and the last failure's
  // function, site and time are plain fields, which need a lock to be read as one consistent
  // record.
  mutable std::mutex failure_mutex_;
  uint32_t failed_requests_ = 0;
  std::string last_failure_function_;
  uint32_t last_failure_site_ = 0;
  uint64_t last_failure_time_ns_ = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
