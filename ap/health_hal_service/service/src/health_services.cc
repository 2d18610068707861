/*
 * Serves the health binder interface by turning each call into configurations for manager_, and
 * passes the manager's events back to one registered listener. Metric and location updates go
 * through batch_, while goals, availability and the other updates are sent to the listener
 * directly. Flushes are queued in flush_controller_, and each completion starts the next one.
 * Segment changes pause, flush, stop and restart aggregation, either on a client's call or on a
 * thread started when an internal goal is reached. Initialize has to run before requests can
 * succeed, since without a manager they are refused or answered with empty lists.
 */
#include "health_service/health_services.h"

#include <aidl/android/frameworks/stats/IStats.h>
#include <android/binder_manager.h>
#include <android/log.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "health_service/calibration_manager.h"
#include "health_service/capabilities.h"
#include "health_service/sensor_client_config.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using ::aidl::android::frameworks::stats::IStats;
using ::aidl::android::frameworks::stats::VendorAtom;
using ::aidl::android::frameworks::stats::VendorAtomValue;

constexpr char kTag[] = "HealthServices";

// Error codes and request types of the failed-request atom.
constexpr int32_t kErrorRefused = 1;
constexpr int32_t kErrorArguments = 2;
constexpr int32_t kErrorUnsupported = 4;
constexpr int32_t kErrorStraySample = 0;
// These numbers go into the atom as they stand, so an existing one has to keep its meaning and a
// new kind of request needs an unused number.
constexpr int32_t kRequestStartTracking = 1;
constexpr int32_t kRequestPauseTracking = 2;
constexpr int32_t kRequestResumeTracking = 3;
constexpr int32_t kRequestStopTracking = 4;
constexpr int32_t kRequestUpdateTracking = 5;
constexpr int32_t kRequestFlush = 6;
constexpr int32_t kRequestStartAutoDetection = 7;
constexpr int32_t kRequestStopAutoDetection = 8;
constexpr int32_t kRequestResetOffsets = 9;
constexpr int32_t kRequestAddGoal = 10;
constexpr int32_t kRequestRemoveGoal = 11;
constexpr int32_t kRequestHeartRateAlert = 12;
constexpr int32_t kRequestProfile = 13;
constexpr int32_t kRequestOemConfiguration = 14;
constexpr int32_t kRequestStartWithAggregations = 15;
constexpr int32_t kRequestNewAggregations = 16;
constexpr int32_t kRequestRemoveGoalById = 18;
constexpr int32_t kRequestStraySample = 23;
constexpr int32_t kRequestSwimmingPoolLength = 19;
constexpr int32_t kRequestGolfShotDetection = 20;

ndk::ScopedAStatus Exception(binder_exception_t code) {
  return ndk::ScopedAStatus::fromExceptionCode(code);
}

}  // namespace

bool ReportToStatsService(const VendorAtom& atom) {
  static const std::string instance = std::string(IStats::descriptor) + "/default";
  // Checked once for the life of the process. On a device that does not declare the stats service
  // the function returns here, because waiting for a service that never comes would block the
  // caller.
  static const bool declared = AServiceManager_isDeclared(instance.c_str());
  if (!declared) return false;
  std::shared_ptr<IStats> stats =
      IStats::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(instance.c_str())));
  return stats != nullptr && stats->reportVendorAtom(atom).isOk();
}

bool LogHsvqHalRequestFailedAtom(const AtomReporter& reporter, uint64_t time_ns, int32_t error_code,
                                 int32_t request_type, uint32_t site) {
  VendorAtom atom;
  atom.reverseDomainName = "com.norvale.zandrel";
  atom.atomId = kHsvqHalRequestFailedAtomId;
  // The values are identified by position alone, so their order is part of the atom's format:
  // time, error code, request type, site.
  atom.values = {
      VendorAtomValue::make<VendorAtomValue::Tag::longValue>(static_cast<int64_t>(time_ns)),
      VendorAtomValue::make<VendorAtomValue::Tag::intValue>(error_code),
      VendorAtomValue::make<VendorAtomValue::Tag::intValue>(request_type),
      VendorAtomValue::make<VendorAtomValue::Tag::intValue>(static_cast<int32_t>(site))};
  // An empty reporter counts as a failure to report and is not called, as calling an empty
  // std::function would throw.
  return reporter && reporter(atom);
}

// Returns an action that registers the service at most once, however often it is called. The flag
// sits behind a shared pointer because std::function needs a copyable callable and all copies have
// to share one flag. The weak pointer keeps the action from prolonging the service's life.
std::function<void()> MakeRegistrationAction(std::weak_ptr<hs::IHealthServices> service) {
  auto once = std::make_shared<std::once_flag>();
  return [service = std::move(service), once] {
    std::call_once(*once, [&] {
      std::shared_ptr<hs::IHealthServices> s = service.lock();
      // Returning normally still uses up the once_flag, so if the service is already gone, later
      // calls do nothing either.
      if (s == nullptr) return;
      binder_exception_t status =
          AServiceManager_addService(s->asBinder().get(), kHealthServicesInstance);
      if (status != EX_NONE) {
        __android_log_print(ANDROID_LOG_FATAL, kTag, "Check failed: status == STATUS_OK %d",
                            static_cast<int>(status));
        // A service that could not be registered cannot be reached by clients, so the process ends
        // here instead of running on unseen.
        std::abort();
      }
    });
  };
}

HealthServices::HealthServices() : HealthServices(Options{}) {}

// batch_ is built from options_.timers, so options_ has to be declared before batch_ in the class,
// and timers must not be null.
HealthServices::HealthServices(Options options)
    : options_(std::move(options)), batch_(*options_.timers) {
  // The callback holds a plain pointer to this object, so the timer must not fire after the object
  // is destroyed.
  flush_timer_ = options_.timers->Create([this] { AbortFlush(); });
}

HealthServices::~HealthServices() {
  std::lock_guard lock(segment_thread_mutex_);
  // The segment thread works on this object, and destroying a std::thread that is still joinable
  // ends the process, so the destructor waits for it.
  if (segment_thread_.joinable()) segment_thread_.join();
}

// Hands out a shared pointer copied under the lock. Callers can then call the listener without
// holding listener_mutex_, and the object stays alive for that call even if another thread
// replaces the listener meanwhile.
std::shared_ptr<hs::IHealthServicesCallback> HealthServices::listener() {
  std::lock_guard lock(listener_mutex_);
  return listener_;
}

std::vector<hs::DataType> HealthServices::excluded_data_types() const {
  std::lock_guard lock(excluded_mutex_);
  return excluded_data_types_;
}

bool HealthServices::Initialize(std::function<void()> registration, const ManagerFactory& factory) {
  // The old manager is destroyed before the factory runs, so two managers never exist at once for
  // this service.
  manager_.reset();
  manager_ = factory(*this, std::move(registration));
  // The death recipient is used by setDataListener for linking and unlinking, so it has to exist
  // before a client sets a listener.
  death_recipient_ = ndk::ScopedAIBinder_DeathRecipient(
      AIBinder_DeathRecipient_new(&HealthServices::OnListenerDied));
  std::string text = "Capabilities ";
  for (hs::DataType type : SupportedDataTypes()) text += GetDataTypeName(type) + " ";
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", text.c_str());
  return manager_ != nullptr;
}

// Records the failure for dump and then reports it as an atom. The site number tells refusals
// within one method apart, so each call site should keep a number of its own.
void HealthServices::LogFailedRequest(const char* function, uint32_t site, const char* /*reason*/,
                                      int32_t error_code, int32_t request_type) {
  uint64_t now = GetRealtimeNano();
  {
    std::lock_guard lock(failure_mutex_);
    last_failure_site_ = site;
    ++failed_requests_;
    last_failure_function_ = function != nullptr ? function : "UNKNOWN";
    last_failure_time_ns_ = now;
  }
  // Sent after failure_mutex_ is released, so a slow reporter does not hold up dump or other
  // failing requests.
  LogHsvqHalRequestFailedAtom(options_.atoms, now, error_code, request_type, site);
}

uint32_t HealthServices::failed_requests() const {
  std::lock_guard lock(failure_mutex_);
  return failed_requests_;
}

// Serialises the requests that change tracking state. Callers must test owns_lock: on a timeout
// the failure is already logged and *status holds the error to return. The mutex is recursive
// because startNewAggregations calls flush on the same thread while it holds the lock.
std::unique_lock<std::recursive_timed_mutex> HealthServices::LockRequest(
    const char* function, uint32_t site, int32_t request_type, ndk::ScopedAStatus* status) {
  // Given a time point, unique_lock tries until that deadline, so a stuck request makes later ones
  // fail instead of hanging them forever.
  std::unique_lock lock(request_mutex_,
                        std::chrono::steady_clock::now() + options_.request_lock_timeout);
  if (!lock.owns_lock()) {
    LogFailedRequest(function, site, "request lock", kErrorRefused, request_type);
    *status = Exception(EX_SERVICE_SPECIFIC);
  }
  return lock;
}

ndk::ScopedAStatus HealthServices::Unsupported(const char* function, uint32_t site,
                                               int32_t request_type) {
  LogFailedRequest(function, site, "unsupported", kErrorUnsupported, request_type);
  return Exception(EX_UNSUPPORTED_OPERATION);
}

// ---- listener ----

ndk::ScopedAStatus HealthServices::setDataListener(
    const std::shared_ptr<hs::IHealthServicesCallback>& listener) {
  // Held over the whole exchange, so that unlinking the old listener, storing the new one and
  // linking it cannot interleave with another call. A null listener is allowed and simply clears
  // the current one.
  std::lock_guard lock(listener_mutex_);
  if (listener_ != nullptr) {
    // The cookie has to be the same pointer that was given when linking, or the binder library
    // does not find the link to remove.
    AIBinder_unlinkToDeath(listener_->asBinder().get(), death_recipient_.get(), this);
  }
  listener_ = listener;
  batch_.SetDataListener(listener);
  if (listener != nullptr &&
      AIBinder_linkToDeath(listener->asBinder().get(), death_recipient_.get(), this) != STATUS_OK) {
    return Exception(EX_TRANSACTION_FAILED);
  }
  return ndk::ScopedAStatus::ok();
}

// The cookie is the service itself, as passed to AIBinder_linkToDeath in setDataListener.
void HealthServices::OnListenerDied(void* cookie) {
  static_cast<HealthServices*>(cookie)->HandleListenerDeath();
}

// With nobody left to receive data, all tracking is stopped. The listener lock is released before
// stopTracking, which waits for the request lock: startNewAggregations takes the two in the
// opposite order when it calls listener(), so holding both here could leave the threads waiting
// for each other.
void HealthServices::HandleListenerDeath() {
  {
    std::lock_guard lock(listener_mutex_);
    listener_ = nullptr;
  }
  batch_.SetDataListener(nullptr);
  if (manager_ == nullptr) return;
  (void)stopTracking(MapSensorDataTypeToHalDataTypeVector(manager_->GetAllTrackedDataTypes()));
}

// ---- queries ----

// Asked of the clients each time: the health-metrics-offload clients come
// when the MCU's nanoapps announce themselves, which may be long after the
// service started (or after the MCU restarted with other nanoapps).
std::vector<hs::DataType> HealthServices::SupportedDataTypes() {
  if (manager_ == nullptr) return {};
  return MapSensorDataTypeToHalDataTypeVector(manager_->BuildSupportedDataTypesForDevice());
}

ndk::ScopedAStatus HealthServices::getSupportedMetrics(std::vector<hs::DataType>* result) {
  *result = SupportedDataTypes();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getAutoStartCapabilities(hs::AutoStartCapabilities* result) {
  result->capabilities.clear();
  bool offered = false;
  for (hs::DataType type : SupportedDataTypes()) {
    offered = offered || type == hs::DataType::AUTO_START_DETECTION;
  }
  // Without the auto-start data type the answer is an empty list and still a success, not an
  // error.
  if (!offered) return ndk::ScopedAStatus::ok();
  for (auto& [exercise, types] : CreateAutoStartCapabilities(options_.flags)) {
    std::string text;
    for (hs::DataType type : types) text += GetDataTypeName(type) + " ";
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "Auto-start capabilities set for exercise type %s include these data "
                        "types: %s",
                        toString(exercise).c_str(), text.c_str());
    // The types are moved out, so the log text above has to be built first.
    result->capabilities.push_back({exercise, std::move(types)});
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getAutoPauseAndResumeEnabledExerciseTypes(
    std::vector<hs::ExerciseType>* result) {
  *result = AutoPauseAndResumeEnabledExerciseTypes();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getAutoStopEnabledExerciseTypes(
    std::vector<hs::ExerciseType>* result) {
  *result = AutoStopEnabledExerciseTypes();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getConnectedDevicesCapabilities(
    hs::ConnectedDevicesCapabilities* result) {
  std::vector<int8_t> kinds = ConnectedDeviceKinds(options_.flags);
  result->supportedDeviceTypes.assign(kinds.begin(), kinds.end());
  // Cleared because the result object belongs to the caller and could come with old entries; no
  // data types are listed for connected devices.
  result->supportedDataTypes.clear();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getAggregationCapabilities(hs::AggregationCapabilities* result) {
  result->supportedAggregationTypes = {0, 1};
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getSupportedMetricsMapping(
    std::vector<hs::MetricsMapping>* result) {
  *result = manager_ != nullptr ? manager_->GetMetricsMapping() : std::vector<hs::MetricsMapping>{};
  return ndk::ScopedAStatus::ok();
}

// ---- setters ----

ndk::ScopedAStatus HealthServices::setSwimmingPoolLength(int32_t meters) {
  // The whole-metre call shares the float version, so both have the same checks and are logged
  // under the same site.
  return setSwimmingPoolLengthMeters(static_cast<float>(meters));
}

ndk::ScopedAStatus HealthServices::setSwimmingPoolLengthMeters(float meters) {
  if (manager_ == nullptr || !manager_->SetSwimmingPoolLength(meters)) {
    LogFailedRequest(__func__, 1450, "refused", kErrorRefused, kRequestSwimmingPoolLength);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::setGolfShotDetectionParams(const hs::GolfShotDetectionParams&) {
  return Unsupported(__func__, 1462, kRequestGolfShotDetection);
}

ndk::ScopedAStatus HealthServices::setOemCustomConfiguration(int32_t type,
                                                             const std::vector<uint8_t>& bytes) {
  // A missing manager and a refusal by the manager look the same to the client; both end as a
  // service-specific error.
  if (manager_ == nullptr || !manager_->SetOemCustomConfiguration(type, bytes)) {
    LogFailedRequest(__func__, 1476, "refused", kErrorRefused, kRequestOemConfiguration);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::setTestMode(bool) { return ndk::ScopedAStatus::ok(); }

// ---- profile and alerts ----

ndk::ScopedAStatus HealthServices::setProfile(float first, float second, int32_t value,
                                              hs::Gender gender) {
  uint32_t unsigned_value = static_cast<uint32_t>(value);
  // The profile is handed over in two forms, one call after the other. The sites 1416 and 1426
  // tell which of the two was refused.
  if (manager_ == nullptr ||
      !manager_->SetUserProfile(BuildUserProfile(first, second, unsigned_value, gender))) {
    LogFailedRequest(__func__, 1416, "refused", kErrorRefused, kRequestProfile);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  if (!manager_->SetUserProfile(BuildHmoUserProfile(first, second, unsigned_value, gender))) {
    LogFailedRequest(__func__, 1426, "refused", kErrorRefused, kRequestProfile);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::setHeartRateAlertParams(const hs::HrAlertParams& params) {
  uint32_t duration = static_cast<uint32_t>(params.durationSec);
  uint32_t threshold = static_cast<uint32_t>(params.thresholdBpm);
  HeartRateNotificationParameters alert = BuildHrAlertParams(duration, threshold);
  // Alert type 1 sets the low heart rate alert, and any other value sets the elevated one. stored
  // can only be true with a manager present, which is why the second call below uses manager_
  // without testing it again.
  bool stored = manager_ != nullptr &&
                (params.alertType == 1 ? manager_->SetLowHeartRateAlertParams(alert)
                                       : manager_->SetElevatedHeartRateAlertParams(alert));
  if (!stored) {
    LogFailedRequest(__func__, 1391, "refused", kErrorRefused, kRequestHeartRateAlert);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  // The same duration and threshold are passed on in a second form that makes no difference
  // between low and elevated alerts.
  if (!manager_->SetHeartRateAlertParams(BuildHmoHrAlertParams(duration, threshold))) {
    LogFailedRequest(__func__, 1401, "refused", kErrorRefused, kRequestHeartRateAlert);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// ---- goals ----

ndk::ScopedAStatus HealthServices::getSupportedGoals(std::vector<hs::DataTypeGoal>* result) {
  *result = MapGoalConfigVectorToDataTypeGoals(goals_manager_.GetSupportedGoals());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::addGoal(const hs::DataTypeGoal& goal) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 1239, kRequestAddGoal, &status);
  if (!lock.owns_lock()) return status;
  // The conversion also validates: a wrong threshold kind, a zero threshold or a type without
  // goals ends here as an illegal argument, before the manager is involved.
  std::optional<GoalConfig> config = MapGoalToGoalConfig(goal);
  if (!config) {
    LogFailedRequest(__func__, 1248, "no goal", kErrorArguments, kRequestAddGoal);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  // The body response goal has its own calls in the manager and returns before the segment check,
  // so its segment id plays no part.
  if (goal.dataType == kBodyResponseDataType) {
    if (manager_ == nullptr || !manager_->SetBodyResponseNotification(*config)) {
      LogFailedRequest(__func__, 1257, "refused", kErrorRefused, kRequestAddGoal);
      return Exception(EX_SERVICE_SPECIFIC);
    }
    return ndk::ScopedAStatus::ok();
  }
  // A segment goal is accepted only for the segment now running. With segment_number_ at 3, a goal
  // for segment 2 or 4 is refused, while a whole-exercise goal with id -1 skips the test.
  if (config->is_segment_goal && config->segment_id != segment_number_.load()) {
    LogFailedRequest(__func__, 1274, "other segment", kErrorArguments, kRequestAddGoal);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->AddGoal(*config)) {
    LogFailedRequest(__func__, 1281, "refused", kErrorRefused, kRequestAddGoal);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::removeGoal(const hs::DataTypeGoal& goal) {
  // Removal goes through the same conversion as adding, so the goal has to be complete and valid
  // here too; an id alone is not enough. removeGoalById is the call for that.
  std::optional<GoalConfig> config = MapGoalToGoalConfig(goal);
  if (!config) {
    LogFailedRequest(__func__, 1292, "no goal", kErrorArguments, kRequestRemoveGoal);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (goal.dataType == kBodyResponseDataType) {
    if (manager_ == nullptr || !manager_->RemoveBodyResponseNotification()) {
      LogFailedRequest(__func__, 1301, "refused", kErrorRefused, kRequestRemoveGoal);
      return Exception(EX_SERVICE_SPECIFIC);
    }
    return ndk::ScopedAStatus::ok();
  }
  // The same rule as in addGoal: only goals of the running segment can be addressed.
  if (config->is_segment_goal && config->segment_id != segment_number_.load()) {
    LogFailedRequest(__func__, 1317, "other segment", kErrorArguments, kRequestRemoveGoal);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->RemoveGoal(*config)) {
    LogFailedRequest(__func__, 1324, "refused", kErrorRefused, kRequestRemoveGoal);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::removeGoalById(int32_t id) {
  // The body response goal is kept apart from the others, so its id has to be looked up first;
  // only an id that is not its own goes on to the general removal.
  if (manager_ != nullptr && manager_->HasBodyResponseNotificationGoal(id)) {
    if (!manager_->RemoveBodyResponseNotification()) {
      LogFailedRequest(__func__, 1335, "refused", kErrorRefused, kRequestRemoveGoal);
      return Exception(EX_SERVICE_SPECIFIC);
    }
    return ndk::ScopedAStatus::ok();
  }
  if (manager_ == nullptr || !manager_->RemoveGoal(id)) {
    LogFailedRequest(__func__, 1345, "refused", kErrorRefused, kRequestRemoveGoalById);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

void HealthServices::HandleGoalEvent(const std::vector<SensorEvent>& events) {
  // Each event of the batch is its own goal (a batch of several delivers
  // each of them).
  std::vector<hs::AchievedGoal> achieved;
  for (const SensorEvent& event : events) {
    std::vector<hs::AchievedGoal> goals = MapSensorEventToAchievedGoal(event);
    if (goals.empty()) continue;
    // This id is the service's own mark, set in scheduleAggregationTransition. Reaching that goal
    // starts the next segment and is not reported to the listener as an achieved goal.
    if (goals.front().goal.id == kSegmentTransitionGoalId) {
      // Stored before the segment thread starts, since startNewAggregations measures the
      // transition window from this time.
      transition_time_ns_.exchange(event.time_stamp_ns);
      StartNewSegmentFromAnotherThread();
      continue;
    }
    achieved.insert(achieved.end(), goals.begin(), goals.end());
  }
  // A batch that held only the transition goal, or nothing that maps to a goal, causes no call to
  // the listener.
  if (achieved.empty()) return;
  if (auto l = listener(); l != nullptr) (void)l->onGoalsAchieved(achieved);
}

// ---- tracking ----

namespace {

std::string TypesText(const std::vector<hs::DataType>& types) {
  std::string text;
  for (hs::DataType type : types) text += GetDataTypeName(type) + " ";
  return text;
}

// Finds the starting duration among the offsets. Entries of other types or without a value are
// passed over, and the first duration entry that has a value decides. An integer is taken as it
// is, a float of 1500.9 gives 1500, and a negative float or a value of another kind gives 0. No
// duration entry also gives 0.
uint64_t DurationOffset(const std::vector<SensorDataOffset>& offsets) {
  for (const SensorDataOffset& offset : offsets) {
    if (offset.sensor_data_type != SensorDataType::kDurationWorkout || !offset.value) continue;
    if (const auto* v = std::get_if<uint32_t>(&*offset.value)) return *v;
    if (const auto* f = std::get_if<float>(&*offset.value)) {
      return *f > 0.0f ? static_cast<uint64_t>(*f) : 0u;
    }
    return 0;
  }
  return 0;
}

bool Supports(const std::vector<hs::DataType>& types, hs::DataType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

ndk::ScopedAStatus HealthServices::startTracking(const hs::TrackingConfig& config,
                                                 const std::vector<hs::DataType>& types,
                                                 const std::vector<hs::DataTypeOffset>& offsets,
                                                 bool paused) {
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "Start Tracking! exerciseType: %s, enableGpscontrol: %d, "
                      "maxReportLatencyMs: %d, is_paused: %d For these data types: %s",
                      toString(config.exerciseType).c_str(), config.useGps ? 1 : 0,
                      static_cast<int>(config.maxReportLatencyMs), paused ? 1 : 0,
                      TypesText(types).c_str());
  std::vector<hs::DataType> added;
  // Some types need others to work, and the expansion adds those. The types that the client did
  // not ask for come back in added, so that their events can be kept from the listener.
  std::vector<hs::DataType> expanded = ExpandDataTypesWithPrerequisites(types, &added);
  {
    std::lock_guard lock(excluded_mutex_);
    // Replaced before tracking starts, so that HeldBack already knows the added types when the
    // first events arrive. If a client asks for two types and the expansion brings a third, the
    // third is tracked but not reported.
    excluded_data_types_ = added;
  }
  std::optional<SensorClientConfig> sensor_config =
      BuildSensorClientConfig(config, expanded, offsets);
  if (!sensor_config) {
    LogFailedRequest(__func__, 708, "no configuration", kErrorArguments, kRequestStartTracking);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  // The duration offset is taken from the built configuration, not from the raw argument, because
  // DurationOffset works on sensor types.
  if (manager_ == nullptr ||
      !manager_->StartTracking(*sensor_config, GetElapsedRealtimeMilli(),
                               DurationOffset(sensor_config->offsets), paused)) {
    LogFailedRequest(__func__, 721, "refused", kErrorRefused, kRequestStartTracking);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::updateTrackingConfig(const hs::TrackingConfig& config,
                                                        const std::vector<hs::DataType>& types) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 1158, kRequestUpdateTracking, &status);
  if (!lock.owns_lock()) return status;
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "Updating Tracking Config! exerciseType: %s, enableGpscontrol: %d, "
                      "maxReportLatencyMs: %d, enable_offloaded_wear_comms: %d For these data "
                      "types: %s",
                      toString(config.exerciseType).c_str(), config.useGps ? 1 : 0,
                      static_cast<int>(config.maxReportLatencyMs),
                      config.offloadedWearCommunications ? 1 : 0, TypesText(types).c_str());
  // No offsets are passed, so an update changes the configuration and the types but brings no new
  // starting values.
  std::optional<SensorClientConfig> sensor_config =
      BuildSensorClientConfig(config, ExpandDataTypesWithPrerequisites(types), {});
  if (!sensor_config) {
    LogFailedRequest(__func__, 1178, "no configuration", kErrorArguments, kRequestUpdateTracking);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->UpdateTracking(*sensor_config)) {
    LogFailedRequest(__func__, 1185, "refused", kErrorRefused, kRequestUpdateTracking);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::pauseTracking(const std::vector<hs::DataType>& types) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 830, kRequestPauseTracking, &status);
  if (!lock.owns_lock()) return status;
  __android_log_print(ANDROID_LOG_INFO, kTag, "Pause Tracking for these data types: %s",
                      TypesText(types).c_str());
  // Prerequisites are paused together with the types that need them. The list is empty when
  // nothing maps to a sensor type, and that is refused as an argument error instead of becoming a
  // pause of nothing.
  std::vector<SensorDataType> sensor_types =
      MapDataTypeVector(ExpandDataTypesWithPrerequisites(types));
  if (sensor_types.empty()) {
    LogFailedRequest(__func__, 844, "no data types", kErrorArguments, kRequestPauseTracking);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->PauseTracking(sensor_types, GetElapsedRealtimeMilli())) {
    LogFailedRequest(__func__, 852, "refused", kErrorRefused, kRequestPauseTracking);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::resumeTracking(const std::vector<hs::DataType>& types) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Resume Tracking for these data types: %s",
                      TypesText(types).c_str());
  // Expanded just as in pauseTracking, so that prerequisites paused along with the types are
  // resumed along with them.
  std::vector<SensorDataType> sensor_types =
      MapDataTypeVector(ExpandDataTypesWithPrerequisites(types));
  if (sensor_types.empty()) {
    LogFailedRequest(__func__, 869, "no data types", kErrorArguments, kRequestResumeTracking);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->ResumeTracking(sensor_types, GetElapsedRealtimeMilli())) {
    LogFailedRequest(__func__, 877, "refused", kErrorRefused, kRequestResumeTracking);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::stopTracking(const std::vector<hs::DataType>& types) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 891, kRequestStopTracking, &status);
  if (!lock.owns_lock()) return status;
  // Ends any segment transition along with the tracking. A transition time of 0 switches off
  // CheckStraySamples, so events that arrive late after a stop are not counted as stray.
  transition_in_progress_ = false;
  transition_time_ns_ = 0;
  __android_log_print(ANDROID_LOG_INFO, kTag, "Stop Tracking for these data types: %s",
                      TypesText(types).c_str());
  std::vector<hs::DataType> expanded = ExpandDataTypesWithPrerequisites(types);
  // A difference in size means that the expansion added prerequisites. They are being stopped too,
  // so the list of types to hold back is emptied.
  if (expanded.size() != types.size()) {
    std::lock_guard excluded(excluded_mutex_);
    excluded_data_types_.clear();
  }
  std::vector<SensorDataType> sensor_types = MapDataTypeVector(expanded);
  if (sensor_types.empty()) {
    LogFailedRequest(__func__, 912, "no data types", kErrorArguments, kRequestStopTracking);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  // Goals are removed before the types they watch are stopped. Only the types the client named
  // count here, not the added prerequisites, and the result is ignored so that a problem with
  // goals does not keep tracking running.
  if (manager_ != nullptr) {
    (void)manager_->RemoveGoalsOfDataTypes(MapDataTypeVectorToThresholdingTypes(types));
  }
  if (manager_ == nullptr || !manager_->StopTracking(sensor_types)) {
    LogFailedRequest(__func__, 923, "refused", kErrorRefused, kRequestStopTracking);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::resetDataTypeOffsets(
    const std::vector<hs::DataTypeOffset>& offsets) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 1200, kRequestResetOffsets, &status);
  if (!lock.owns_lock()) return status;
  std::vector<SensorDataOffset> converted;
  for (const hs::DataTypeOffset& offset : offsets) {
    // Only metric offsets are reset here; a statistics offset is refused.
    std::optional<SensorDataOffset> sensor;
    // The tag is tested first because get may only be called for the member the union holds.
    if (offset.getTag() == hs::DataTypeOffset::Tag::metricOffset) {
      sensor = MapDataTypeOffsetToSensorDataOffset(
          offset.get<hs::DataTypeOffset::Tag::metricOffset>().dataType, offset);
    }
    // One bad offset refuses the whole call. The manager is called only after the loop, so no
    // offset has been applied by then.
    if (!sensor) {
      LogFailedRequest(__func__, 1212, "no offset", kErrorArguments, kRequestResetOffsets);
      return Exception(EX_ILLEGAL_ARGUMENT);
    }
    converted.push_back(std::move(*sensor));
  }
  if (manager_ == nullptr || !manager_->UpdateOffsets(converted, DurationOffset(converted))) {
    LogFailedRequest(__func__, 1226, "refused", kErrorRefused, kRequestResetOffsets);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::startAutomaticExerciseDetection(
    const std::vector<hs::AutoStartConfig>& configs, const std::optional<hs::AutoStartEvent>&) {
  std::string text;
  for (const hs::AutoStartConfig& config : configs) {
    // The text is only for the log line; the configurations themselves are converted further down.
    text += "[ExerciseType: " + toString(config.exerciseType) +
            " Latency: " + std::to_string(config.latencyMs) + " ms]";
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", text.c_str());
  // Support is looked up anew on each call, because the set of supported types can change while
  // the service runs.
  if (!Supports(SupportedDataTypes(), hs::DataType::AUTO_START_DETECTION)) {
    LogFailedRequest(__func__, 638, "unsupported", kErrorArguments, kRequestStartAutoDetection);
    return Exception(EX_UNSUPPORTED_OPERATION);
  }
  // An empty result means that none of the entries gave a usable configuration, and it is refused
  // before the manager is asked.
  std::vector<ArAutoStartConfiguration> ar = BuildArAutoStartConfigurationForEnable(configs);
  if (ar.empty()) {
    LogFailedRequest(__func__, 650, "no configuration", kErrorArguments,
                     kRequestStartAutoDetection);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->ConfigAutoStartDetection(ar)) {
    LogFailedRequest(__func__, 657, "refused", kErrorRefused, kRequestStartAutoDetection);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::stopAutomaticExerciseDetection(
    const std::vector<hs::ExerciseType>& types) {
  if (!Supports(SupportedDataTypes(), hs::DataType::AUTO_START_DETECTION)) {
    LogFailedRequest(__func__, 670, "unsupported", kErrorArguments, kRequestStopAutoDetection);
    return Exception(EX_UNSUPPORTED_OPERATION);
  }
  // Stopping uses the same manager call as starting; only the configurations differ, being built
  // to disable the given exercise types.
  std::vector<ArAutoStartConfiguration> ar = BuildArAutoStartConfigurationForDisable(types);
  if (ar.empty()) {
    LogFailedRequest(__func__, 679, "no configuration", kErrorArguments, kRequestStopAutoDetection);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->ConfigAutoStartDetection(ar)) {
    LogFailedRequest(__func__, 686, "refused", kErrorRefused, kRequestStopAutoDetection);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// ---- flushes ----

ndk::ScopedAStatus HealthServices::flush(int32_t id, const std::vector<hs::DataType>& types) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 1122, kRequestFlush, &status);
  if (!lock.owns_lock()) return status;
  // The list may come out empty when none of the types can be flushed. Such a request is still
  // queued and is completed at once when its turn comes.
  std::vector<SensorDataType> sensor_types = GetSensorDataTypesForFlushing(types);
  std::string mapped;
  for (SensorDataType type : sensor_types) mapped += SensorDataTypeName(type) + " ";
  __android_log_print(ANDROID_LOG_INFO, kTag, "Flush Request: Id = %d For: %s Mapped to: %s",
                      static_cast<int>(id), TypesText(types).c_str(), mapped.c_str());
  flush_controller_.AddRequest(id, std::move(sensor_types));
  // Success does not mean that the data is flushed. If another flush is still running, the request
  // just stays in the queue and is served from OnFlushCompleted later; the client learns the end
  // through onFlushCompleted.
  if (!ServeNextFlushRequest()) {
    LogFailedRequest(__func__, 1136, "refused", kErrorRefused, kRequestFlush);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// Takes the next request if no flush is running and hands it to the manager. Nothing to serve
// counts as success; false means that the manager is missing or refused the flush.
bool HealthServices::ServeNextFlushRequest() {
  FlushController::Request request = flush_controller_.GetNextRequest();
  if (!request.data_types) return true;
  // Requests without types need no flush, so they are reported as complete here and the next one
  // is tried. With an empty request 7 followed by request 8 for a heart rate type, the listener
  // hears of 7 at once and the loop ends with 8.
  while (request.data_types->empty()) {
    if (auto l = listener(); l != nullptr) (void)l->onFlushCompleted(request.id);
    request = flush_controller_.GetNextRequest();
    if (!request.data_types) return true;
  }
  // Started before the manager is asked, so that a completion arriving before Flush returns finds
  // a running timer to cancel.
  if (flush_timer_ != nullptr) flush_timer_->Start(kFlushTimeoutNs);
  flush_controller_.SetLastRequestTime(GetRealtimeNano());
  return manager_ != nullptr && manager_->Flush(*request.data_types);
}

// May be called several times for one request, each time with some of its types. For a request of
// types A and B, a completion for A leaves B and returns early; the one for B empties the list,
// stops the timer and lets the next request start.
void HealthServices::OnFlushCompleted(const std::vector<SensorDataType>& types) {
  // A completion that does not match the current request changes nothing, so the timer keeps
  // running for what is still pending.
  if (!flush_controller_.RemoveFlushedDataTypes(types)) return;
  FlushController::Request current = flush_controller_.Current();
  if (!current.data_types || !current.data_types->empty()) return;
  if (flush_timer_ != nullptr) flush_timer_->Cancel();
  // Reads and clears the flag in one step. Clearing it also ends the wait in startNewAggregations.
  if (internal_flush_pending_.exchange(false)) {
    // The service's own flush: nothing to tell the listener.
  } else if (auto l = listener(); l != nullptr) {
    last_reported_flush_id_ = current.id;
    // Keep this ahead of onFlushCompleted, so that updates handed to batch_ go out before the
    // listener is told that the flush is complete.
    batch_.Flush();
    (void)l->onFlushCompleted(current.id);
  }
  (void)ServeNextFlushRequest();
}

// Runs when the flush timer expires. The flag is cleared first, so that startNewAggregations stops
// waiting even if there is no manager to abort.
void HealthServices::AbortFlush() {
  internal_flush_pending_ = false;
  if (manager_ != nullptr) manager_->AbortFlush();
}

// ---- aggregation segments ----

ndk::ScopedAStatus HealthServices::startTrackingWithAggregations(
    const hs::TrackingConfig& config, const std::vector<hs::DataType>& types,
    const std::vector<hs::DataTypeOffset>& offsets, bool paused,
    const std::vector<hs::AggregationConfigWithStartInfo>& aggregations) {
  std::string text;
  for (const auto& aggregation : aggregations) text += aggregation.toString() + "\n";
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", text.c_str());
  std::vector<hs::DataType> expanded = ExpandDataTypesWithPrerequisites(types);
  std::optional<SensorClientConfig> tracking = BuildSensorClientConfig(config, expanded, offsets);
  if (!tracking) {
    LogFailedRequest(__func__, 747, "no configuration", kErrorArguments,
                     kRequestStartWithAggregations);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  std::vector<SensorClientConfig> configs = BuildSensorClientConfigs(aggregations);
  // The order of the tests matters: front() on an empty vector is undefined, so each test may rely
  // on the ones before it having passed. 0 means that the first configuration has an offset with
  // an aggregation id.
  uint32_t site = configs.empty()                                   ? 758
                  : configs.front().offsets.empty()                 ? 766
                  : !configs.front().offsets.front().aggregation_id ? 779
                                                                    : 0;
  if (site != 0) {
    LogFailedRequest(__func__, site, "no aggregation", kErrorArguments,
                     kRequestStartWithAggregations);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  // The tracking configuration of the whole exercise goes along with the aggregations here. Later
  // segments pass none, as the exercise itself goes on.
  if (manager_ == nullptr || !manager_->SetAggregations(configs, tracking)) {
    LogFailedRequest(__func__, 788, "refused", kErrorRefused, kRequestStartWithAggregations);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  // The first aggregation id becomes the current segment number, which addGoal and removeGoal
  // compare against and startNewAggregations counts up from. The checks above make both front()
  // calls and the dereference valid.
  segment_number_ = *configs.front().offsets.front().aggregation_id;
  if (auto l = listener(); l != nullptr) (void)l->onAggregationsStarted(aggregations);
  // Kept for later segments: startNewAggregations chooses the types of each new segment from this
  // list.
  aggregation_data_types_ = expanded;
  hs::ExerciseType segment_exercise = hs::ExerciseType::NONE;
  for (const auto& aggregation : aggregations) {
    if (aggregation.aggregationConfig.aggregationType == hs::AggregationType::SEGMENT) {
      // If several aggregations are of the segment kind, the last one decides; with none of that
      // kind the exercise type stays NONE.
      segment_exercise = aggregation.aggregationConfig.optionalSegmentExerciseType;
    }
  }
  hs::TrackingConfig segment_config = config;
  segment_config.exerciseType = segment_exercise;
  // Tracking is started with the segment's exercise type instead of the one in config, and with
  // the types that fit it. All other settings are taken over from config.
  return startTracking(segment_config,
                       ExpandDataTypesWithPrerequisites(GetDataTypesForExerciseType(
                           segment_exercise, types, manager_->GetMetricsMapping())),
                       offsets, paused);
}

// Closes the running segment and opens the next one. The order is fixed: pause, flush what was
// gathered, stop, then set and start the new aggregations. A refusal part of the way leaves the
// steps before it in effect.
ndk::ScopedAStatus HealthServices::startNewAggregations(
    const std::vector<hs::AggregationConfig>& aggregations) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  // Held to the end, including the wait for the flush. OnFlushCompleted and AbortFlush do not take
  // this lock, so they can still clear the flag that the wait depends on.
  auto lock = LockRequest(__func__, 937, kRequestNewAggregations, &status);
  if (!lock.owns_lock()) return status;
  // The function name is spelled out because __func__ inside a lambda gives the name of its call
  // operator.
  auto refuse = [this](uint32_t site, int32_t error) {
    LogFailedRequest("startNewAggregations", site, "refused", error, kRequestNewAggregations);
    return Exception(error == kErrorArguments ? EX_ILLEGAL_ARGUMENT : EX_SERVICE_SPECIFIC);
  };
  if (manager_ == nullptr) return refuse(974, kErrorRefused);
  // When a client starts the segment itself there is no transition to measure from, and a time
  // left over from an earlier one would make CheckStraySamples count ordinary events.
  if (!transition_in_progress_) transition_time_ns_ = 0;
  (void)manager_->RemoveSegmentTransitionGoal();
  for (const auto& aggregation : aggregations) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s\n", aggregation.toString().c_str());
  }
  std::vector<hs::DataType> workout;
  for (SensorDataType type : manager_->GetTrackedWorkoutDataTypes()) {
    std::optional<hs::DataType> hal = MapSensorDataTypeToHalDataType(type);
    // Several sensor types can map to one HAL type, so duplicates are dropped to handle each HAL
    // type once.
    if (hal && !Supports(workout, *hal)) workout.push_back(*hal);
  }
  if (!manager_->PauseAggregation(MapDataTypeVector(workout), GetElapsedRealtimeMilli())) {
    return refuse(974, kErrorRefused);
  }
  // Taken once, after the pause, and used throughout: it ends the transition window, is the start
  // time told to the listener and is the start given to StartAggregation.
  uint64_t window_start = GetElapsedRealtimeNano();
  // Stored before transition_in_progress_ is cleared. From then on CheckStraySamples compares
  // against this value, and in the other order it could briefly see the start of the previous
  // segment.
  window_start_ns_ = window_start;
  // Only a transition started by the scheduled goal is measured. Clearing the flag in the same
  // step keeps it from being counted twice.
  if (transition_in_progress_.exchange(false)) {
    uint64_t window = window_start - transition_time_ns_.load();
    uint64_t n = transitions_.load();
    window_min_ns_ = std::min(window_min_ns_.load(), window);
    window_max_ns_ = std::max(window_max_ns_.load(), window);
    // A running mean that needs no list of past windows. With one window of 100 so far and a new
    // one of 200, it is (100 * 1 + 200) / 2 = 150; the division drops any fraction.
    window_average_ns_ = (window_average_ns_.load() * n + window) / (n + 1);
    transitions_.store(static_cast<uint32_t>(n + 1));
  }
  std::vector<hs::DataType> flushed;
  for (hs::DataType type : workout) {
    // Types that cannot be flushed are left out, as no completion would come for them.
    if (GetSensorDataTypeForFlushing(type) != SensorDataType::kUnsupported) flushed.push_back(type);
  }
  // An empty flush completes inside the call and leaves nothing to wait for.
  if (!flushed.empty()) {
    // Set before the flush is requested, because the completion may arrive before flush returns.
    // Set afterwards, the completion would be reported to the listener and the loop below would
    // wait in vain.
    internal_flush_pending_ = true;
    if (!flush(last_reported_flush_id_.load(), flushed).isOk()) {
      // No completion will follow a refused flush, and a flag left set would swallow the report of
      // the next client flush.
      internal_flush_pending_ = false;
      return refuse(1008, kErrorRefused);
    }
    // The completion or the 5 s abort clears the flag; the wait is bounded
    // a little past the abort in case the timer cannot fire.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (internal_flush_pending_ && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Needed when the loop ended by time, so that a later completion is not taken for this flush.
    internal_flush_pending_ = false;
  }
  hs::ExerciseType segment_exercise = aggregations.empty()
                                          ? hs::ExerciseType::NONE
                                          : aggregations.front().optionalSegmentExerciseType;
  // Chosen from the types given at the start of the exercise, so a type left out of one segment
  // can come back in the next.
  std::vector<hs::DataType> segment_types = GetDataTypesForExerciseType(
      segment_exercise, aggregation_data_types_, manager_->GetMetricsMapping());
  std::vector<hs::DataType> stopping;
  for (hs::DataType type : workout) {
    // Only types that are both tracked now and part of the new segment have their aggregation
    // stopped.
    if (Supports(segment_types, type)) stopping.push_back(type);
  }
  if (!manager_->StopAggregation(MapDataTypeVector(stopping))) return refuse(1035, kErrorRefused);
  std::vector<SensorClientConfig> configs = BuildSensorClientConfigs(aggregations);
  // The same chain of tests as in startTrackingWithAggregations; it protects the front() calls
  // further down.
  uint32_t site = configs.empty()                                   ? 1045
                  : configs.front().offsets.empty()                 ? 1052
                  : !configs.front().offsets.front().aggregation_id ? 1064
                                                                    : 0;
  if (site != 0) return refuse(site, kErrorArguments);
  // Counted up only after the arguments have passed, so a refused call does not use up a number.
  // Going from segment 3 to 4, segment goals for 3 are no longer accepted from here on.
  int32_t segment = ++segment_number_;
  if (auto l = listener(); l != nullptr) {
    hs::AggregationConfigWithStartInfo started;
    started.id = segment;
    started.elapsedTimeSinceBootNanos = static_cast<int64_t>(window_start);
    for (const auto& aggregation : aggregations) {
      if (aggregation.aggregationType == hs::AggregationType::SEGMENT) {
        started.aggregationConfig = aggregation;
      }
    }
    (void)l->onAggregationsStarted({started});
  }
  // Overwrites the ids that came with the built configuration, so that the manager uses the same
  // segment number as the listener was told.
  for (SensorDataOffset& offset : configs.front().offsets) offset.aggregation_id = segment;
  if (!manager_->SetAggregations(configs, std::nullopt)) return refuse(1094, kErrorRefused);
  std::vector<hs::DataType> added;
  std::vector<hs::DataType> expanded = ExpandDataTypesWithPrerequisites(segment_types, &added);
  {
    std::lock_guard excluded(excluded_mutex_);
    // The new segment may need other prerequisites than the last one, so the list is replaced
    // before aggregation starts and HeldBack filters by the new set.
    excluded_data_types_ = added;
  }
  // The segment is dated from window_start, not from now, so the time spent on flushing belongs to
  // the new segment and agrees with the start reported to the listener.
  if (!manager_->StartAggregation(configs, MapDataTypeVector(expanded), window_start)) {
    return refuse(1107, kErrorRefused);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::scheduleAggregationTransition(
    const hs::AggregationTransitionConfig& config) {
  std::optional<GoalConfig> goal = MapGoalToGoalConfig(config.goal);
  // The single threshold is tested because its id is replaced through front() below.
  if (!goal || goal->thresholds.size() != 1) return Exception(EX_ILLEGAL_ARGUMENT);
  // The caller's id gives way to the internal one, by which HandleGoalEvent recognises the
  // transition.
  goal->thresholds.front().id = kSegmentTransitionGoalId;
  if (manager_ == nullptr || !manager_->AddSegmentTransitionGoal(*goal)) {
    return Exception(EX_SERVICE_SPECIFIC);
  }
  // scheduled_transition_ shares this mutex with the segment thread, since
  // StartNewSegmentFromAnotherThread reads it while handling an event.
  std::lock_guard lock(segment_thread_mutex_);
  scheduled_transition_ = config.aggregationConfig;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::cancelScheduledAggregationTransition() {
  if (manager_ == nullptr || !manager_->RemoveSegmentTransitionGoal()) {
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// Moves the segment change off the thread that delivers the goal event, because
// startNewAggregations can wait for seconds on a flush.
void HealthServices::StartNewSegmentFromAnotherThread() {
  std::lock_guard lock(segment_thread_mutex_);
  if (!scheduled_transition_) return;
  // A finished thread stays joinable until it is joined, and assigning to a joinable std::thread
  // ends the process.
  if (segment_thread_.joinable()) segment_thread_.join();
  // Has to be set before the thread runs: startNewAggregations would otherwise reset the
  // transition time and skip the window statistics.
  transition_in_progress_ = true;
  segment_thread_ =
      std::thread([this, next = *scheduled_transition_] { (void)startNewAggregations({next}); });
}

// ---- sensor events ----

void HealthServices::ReportStraySample() {
  stray_samples_.fetch_add(1);
  LogHsvqHalRequestFailedAtom(options_.atoms, GetRealtimeNano(), kErrorStraySample,
                              kRequestStraySample, 454);
}

// Counts events that fall between reaching the transition goal and the start of the new segment.
// With the transition at 1000 and the window start at 1400, an event at 900 belongs to the old
// segment, one at 1200 is stray and one at 1500 belongs to the new segment.
void HealthServices::CheckStraySamples(const std::vector<SensorEvent>& events) {
  uint64_t transition = transition_time_ns_.load();
  if (transition == 0) return;
  for (const SensorEvent& event : events) {
    if (event.time_stamp_ns < transition) continue;
    // While the transition is in progress the new window start is not known yet, so each event
    // from the transition time on counts as stray.
    if (transition_in_progress_.load() || event.time_stamp_ns <= window_start_ns_.load()) {
      ReportStraySample();
    }
  }
}

// Decides whether a type is kept from the listener. Besides the added prerequisites, that applies
// to sensor types without a HAL type, which could not be expressed to the client anyway.
bool HealthServices::HeldBack(SensorDataType type) const {
  std::optional<hs::DataType> hal = MapSensorDataTypeToHalDataType(type);
  if (!hal) return true;
  std::lock_guard lock(excluded_mutex_);
  return Supports(excluded_data_types_, *hal);
}

// Sorts the manager's events by kind. Only metric and location events are handed to batch_; the
// others go straight to the listener or, for a transition goal, start a new segment.
void HealthServices::OnSensorEvent(SensorEventType type, const std::vector<SensorEvent>& events) {
  switch (type) {
    case SensorEventType::kGoalEvent:
      HandleGoalEvent(events);
      break;
    case SensorEventType::kMetricDataEvent:
      HandleMetricDataEvents(events);
      break;
    case SensorEventType::kLocationDataEvent:
      HandleLocationDataEvents(events);
      break;
    case SensorEventType::kAutoPauseDataEvent:
      SendNow(events, MapSensorEventsToAutoPauseDataUpdates(events));
      break;
    case SensorEventType::kHealthEvent:
      if (!events.empty()) SendNow(events, MapSensorEventsToHealthEventDataUpdates(events));
      break;
    case SensorEventType::kArEvent:
      if (!events.empty()) SendNow(events, MapSensorEventsToAutoExerciseDataUpdates(events));
      break;
  }
}

void HealthServices::HandleMetricDataEvents(const std::vector<SensorEvent>& events) {
  if (events.empty()) return;
  std::vector<SensorEvent> reported;
  for (const SensorEvent& event : events) {
    if (!HeldBack(event.sensor_data_type)) reported.push_back(event);
  }
  if (reported.empty()) return;
  std::vector<hs::DataUpdate> updates = MapSensorEventsToMetricsAndStatsDataUpdates(reported);
  if (updates.empty()) return;
  // The check runs over the whole batch, including types held back from the listener, but only
  // when the batch gives at least one update to report.
  CheckStraySamples(events);
  batch_.OnDataUpdate(updates);
}

void HealthServices::HandleLocationDataEvents(const std::vector<SensorEvent>& events) {
  if (events.empty()) return;
  // Unlike the metric path, this counts stray events even if none of them carries an update.
  CheckStraySamples(events);
  std::vector<hs::DataUpdate> updates;
  for (const SensorEvent& event : events) {
    // An event that carries no ready update is skipped.
    if (const auto* update = std::get_if<hs::DataUpdate>(&event.value)) updates.push_back(*update);
  }
  if (!updates.empty()) batch_.OnDataUpdate(updates);
}

void HealthServices::SendNow(const std::vector<SensorEvent>& events,
                             std::vector<hs::DataUpdate> updates) {
  if (updates.empty()) return;
  // Skipped when there are no updates, so events that map to nothing are not counted as stray.
  CheckStraySamples(events);
  if (auto l = listener(); l != nullptr) (void)l->onDataUpdates(updates);
}

void HealthServices::OnAvailabilityUpdate(const std::vector<Availability>& entries) {
  if (entries.empty()) return;
  std::vector<Availability> reported;
  for (const Availability& entry : entries) {
    // The same filter as for metric events, so the client does not hear about the availability of
    // a type it never asked for.
    if (!HeldBack(entry.sensor_data_type)) reported.push_back(entry);
  }
  if (reported.empty()) return;
  std::vector<hs::AvailabilityUpdate> updates = BuildAvailabilityUpdates(reported);
  if (updates.empty()) return;
  std::string text = "Publishing availability updates: ";
  for (const auto& update : updates) text += update.toString() + " ";
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", text.c_str());
  if (auto l = listener(); l != nullptr) (void)l->onAvailabilityUpdates(updates);
}

void HealthServices::OnLargeDataUpdate(std::vector<hs::LargeDataUpdate>&& updates) {
  if (updates.empty()) return;
  if (auto l = listener(); l != nullptr) (void)l->onLargeDataUpdates(updates);
}

// ---- dump ----

binder_status_t HealthServices::dump(int fd, const char** args, uint32_t count) {
  {
    // Held while printing, so that the count and the details of the last failure belong together.
    std::lock_guard lock(failure_mutex_);
    dprintf(fd, "Failed requests: %u\n", failed_requests_);
    if (failed_requests_ != 0) {
      // The number printed after "line#" is the site passed to LogFailedRequest, so search for
      // that constant and not for a line in the source.
      dprintf(fd, "Last request failed in func %s line#: %u ts: %" PRIu64 "\n",
              last_failure_function_.c_str(), last_failure_site_, last_failure_time_ns_);
    }
  }
  uint32_t transitions = transitions_.load();
  // The window figures mean something only after a first measured transition, so they are left out
  // until then.
  if (transitions != 0) {
    dprintf(fd, "Number of segment transitions: %u\n", transitions);
    dprintf(fd, "min window length ns: %" PRIu64 "\n", window_min_ns_.load());
    dprintf(fd, "max window length ns: %" PRIu64 "\n", window_max_ns_.load());
    dprintf(fd, "avg window length ns: %" PRIu64 "\n", window_average_ns_.load());
  }
  if (uint32_t stray = stray_samples_.load(); stray != 0) {
    dprintf(fd, "Number of stray samples found: %u\n", stray);
  }
  // The counters above are printed before this test, so they appear even when there is no manager;
  // the flush queue is then not dumped.
  if (manager_ == nullptr || !manager_->DumpDebugInfo(fd, args, count)) return STATUS_UNKNOWN_ERROR;
  if (!flush_controller_.DumpDebugInfo(fd, args, count)) return STATUS_UNKNOWN_ERROR;
  return STATUS_OK;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
