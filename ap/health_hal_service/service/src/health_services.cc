#include "health_service/health_services.h"

#include <aidl/android/frameworks/stats/IStats.h>
#include <android/binder_manager.h>
#include <android/log.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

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
constexpr int32_t kRequestStopTracking = 4;
constexpr int32_t kRequestOemConfiguration = 14;
constexpr int32_t kRequestSwimmingPoolLength = 19;
constexpr int32_t kRequestGolfShotDetection = 20;

ndk::ScopedAStatus Exception(binder_exception_t code) {
  return ndk::ScopedAStatus::fromExceptionCode(code);
}

}  // namespace

bool ReportToStatsService(const VendorAtom& atom) {
  static const std::string instance = std::string(IStats::descriptor) + "/default";
  static const bool declared = AServiceManager_isDeclared(instance.c_str());
  if (!declared) return false;
  std::shared_ptr<IStats> stats =
      IStats::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(instance.c_str())));
  return stats != nullptr && stats->reportVendorAtom(atom).isOk();
}

bool LogHsvqHalRequestFailedAtom(const AtomReporter& reporter, uint64_t time_ns,
                                 int32_t error_code, int32_t request_type, uint32_t site) {
  VendorAtom atom;
  atom.reverseDomainName = "com.norvale.zandrel";
  atom.atomId = kHsvqHalRequestFailedAtomId;
  atom.values = {
      VendorAtomValue::make<VendorAtomValue::Tag::longValue>(static_cast<int64_t>(time_ns)),
      VendorAtomValue::make<VendorAtomValue::Tag::intValue>(error_code),
      VendorAtomValue::make<VendorAtomValue::Tag::intValue>(request_type),
      VendorAtomValue::make<VendorAtomValue::Tag::intValue>(static_cast<int32_t>(site))};
  return reporter && reporter(atom);
}

std::function<void()> MakeRegistrationAction(std::weak_ptr<hs::IHealthServices> service) {
  auto once = std::make_shared<std::once_flag>();
  return [service = std::move(service), once] {
    std::call_once(*once, [&] {
      std::shared_ptr<hs::IHealthServices> s = service.lock();
      if (s == nullptr) return;
      binder_exception_t status =
          AServiceManager_addService(s->asBinder().get(), kHealthServicesInstance);
      if (status != EX_NONE) {
        __android_log_print(ANDROID_LOG_FATAL, kTag, "Check failed: status == STATUS_OK %d",
                            static_cast<int>(status));
        std::abort();
      }
    });
  };
}

HealthServices::HealthServices() : HealthServices(Options{}) {}

HealthServices::HealthServices(Options options)
    : options_(std::move(options)), batch_(*options_.timers) {}

HealthServices::~HealthServices() = default;

bool HealthServices::Initialize(std::function<void()> registration,
                                const ManagerFactory& factory) {
  manager_.reset();
  manager_ = factory(*this, std::move(registration));
  death_recipient_ =
      ndk::ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient_new(&HealthServices::OnListenerDied));
  std::string text = "Capabilities ";
  if (manager_ != nullptr) {
    supported_data_types_ =
        MapSensorDataTypeToHalDataTypeVector(manager_->BuildSupportedDataTypesForDevice());
    for (hs::DataType type : supported_data_types_) text += GetDataTypeName(type) + " ";
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", text.c_str());
  return manager_ != nullptr;
}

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
  LogHsvqHalRequestFailedAtom(options_.atoms, now, error_code, request_type, site);
}

uint32_t HealthServices::failed_requests() const {
  std::lock_guard lock(failure_mutex_);
  return failed_requests_;
}

std::unique_lock<std::recursive_timed_mutex> HealthServices::LockRequest(
    const char* function, uint32_t site, int32_t request_type, ndk::ScopedAStatus* status) {
  std::unique_lock lock(request_mutex_, std::chrono::steady_clock::now() +
                                            options_.request_lock_timeout);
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
  std::lock_guard lock(listener_mutex_);
  if (listener_ != nullptr) {
    AIBinder_unlinkToDeath(listener_->asBinder().get(), death_recipient_.get(), this);
  }
  listener_ = listener;
  batch_.SetDataListener(listener);
  if (listener != nullptr &&
      AIBinder_linkToDeath(listener->asBinder().get(), death_recipient_.get(), this) !=
          STATUS_OK) {
    return Exception(EX_TRANSACTION_FAILED);
  }
  return ndk::ScopedAStatus::ok();
}

void HealthServices::OnListenerDied(void* cookie) {
  static_cast<HealthServices*>(cookie)->HandleListenerDeath();
}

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

ndk::ScopedAStatus HealthServices::getSupportedMetrics(std::vector<hs::DataType>* result) {
  *result = supported_data_types_;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::getAutoStartCapabilities(hs::AutoStartCapabilities* result) {
  result->capabilities.clear();
  bool offered = false;
  for (hs::DataType type : supported_data_types_) {
    offered = offered || type == hs::DataType::AUTO_START_DETECTION;
  }
  if (!offered) return ndk::ScopedAStatus::ok();
  for (auto& [exercise, types] : CreateAutoStartCapabilities(options_.flags)) {
    std::string text;
    for (hs::DataType type : types) text += GetDataTypeName(type) + " ";
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "Auto-start capabilities set for exercise type %s include these data "
                        "types: %s",
                        toString(exercise).c_str(), text.c_str());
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
  if (manager_ == nullptr || !manager_->SetOemCustomConfiguration(type, bytes)) {
    LogFailedRequest(__func__, 1476, "refused", kErrorRefused, kRequestOemConfiguration);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HealthServices::setTestMode(bool) { return ndk::ScopedAStatus::ok(); }

// ---- tracking ----

ndk::ScopedAStatus HealthServices::stopTracking(const std::vector<hs::DataType>& types) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  auto lock = LockRequest(__func__, 891, kRequestStopTracking, &status);
  if (!lock.owns_lock()) return status;
  __android_log_print(ANDROID_LOG_INFO, kTag, "Stop Tracking for these data types: %s",
                      hs::ToString(types).c_str());
  std::vector<SensorDataType> sensor_types =
      MapDataTypeVector(ExpandDataTypesWithPrerequisites(types));
  if (sensor_types.empty()) {
    LogFailedRequest(__func__, 912, "no data types", kErrorArguments, kRequestStopTracking);
    return Exception(EX_ILLEGAL_ARGUMENT);
  }
  if (manager_ == nullptr || !manager_->StopTracking(sensor_types)) {
    LogFailedRequest(__func__, 923, "refused", kErrorRefused, kRequestStopTracking);
    return Exception(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

// Requests whose handling (tracking, aggregations, flushes, goals, profile and
// alerts) is not in this service yet: refused as unsupported, not counted.
#define HS_NOT_YET return Exception(EX_UNSUPPORTED_OPERATION)

ndk::ScopedAStatus HealthServices::getSupportedGoals(std::vector<hs::DataTypeGoal>*) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::startAutomaticExerciseDetection(
    const std::vector<hs::AutoStartConfig>&, const std::optional<hs::AutoStartEvent>&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::stopAutomaticExerciseDetection(
    const std::vector<hs::ExerciseType>&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::startTracking(const hs::TrackingConfig&,
                                                 const std::vector<hs::DataType>&,
                                                 const std::vector<hs::DataTypeOffset>&, bool) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::pauseTracking(const std::vector<hs::DataType>&) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::resumeTracking(const std::vector<hs::DataType>&) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::flush(int32_t, const std::vector<hs::DataType>&) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::updateTrackingConfig(const hs::TrackingConfig&,
                                                        const std::vector<hs::DataType>&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::resetDataTypeOffsets(const std::vector<hs::DataTypeOffset>&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::addGoal(const hs::DataTypeGoal&) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::removeGoal(const hs::DataTypeGoal&) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::setHeartRateAlertParams(const hs::HrAlertParams&) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::setProfile(float, float, int32_t, hs::Gender) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::startTrackingWithAggregations(
    const hs::TrackingConfig&, const std::vector<hs::DataType>&,
    const std::vector<hs::DataTypeOffset>&, bool,
    const std::vector<hs::AggregationConfigWithStartInfo>&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::startNewAggregations(const std::vector<hs::AggregationConfig>&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::removeGoalById(int32_t) { HS_NOT_YET; }
ndk::ScopedAStatus HealthServices::scheduleAggregationTransition(
    const hs::AggregationTransitionConfig&) {
  HS_NOT_YET;
}
ndk::ScopedAStatus HealthServices::cancelScheduledAggregationTransition() { HS_NOT_YET; }

#undef HS_NOT_YET

// ---- dump ----

binder_status_t HealthServices::dump(int fd, const char** args, uint32_t count) {
  {
    std::lock_guard lock(failure_mutex_);
    dprintf(fd, "Failed requests: %u\n", failed_requests_);
    if (failed_requests_ != 0) {
      dprintf(fd, "Last request failed in func %s line#: %u ts: %" PRIu64 "\n",
              last_failure_function_.c_str(), last_failure_site_, last_failure_time_ns_);
    }
  }
  if (manager_ == nullptr || !manager_->DumpDebugInfo(fd, args, count)) return STATUS_UNKNOWN_ERROR;
  return STATUS_OK;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
