/*
 * Joins the health services interface to binder on both sides of a call. A proxy method sends its
 * arguments under its transaction code through CallTwoWay; in the serving process OnTransact finds
 * the implementation behind the binder and lets ServeTwoWay read the arguments, run the method and
 * write the reply. Both ends must agree on each method's code, argument order and types, since the
 * code is what selects the method. Class() ties descriptor, dispatcher and method names together,
 * and serves both to create stub binders and to turn received binders into interfaces.
 */
#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h"

#include <android/binder_stability.h>
#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/vendor/norvale_hathwick/healthservices/BnHealthServices.h"
#include "aidl/vendor/norvale_hathwick/healthservices/BpHealthServices.h"

namespace aidl::vendor::norvale_hathwick::healthservices {
namespace {

using I = IHealthServices;

// Indexed by transaction code minus 1, because the codes start at 1: getSupportedGoals has code 1
// and index 0, setGolfShotDetectionParams code 21 and index 20, getAggregationCapabilities code 32
// and index 31. Dispatch does not use these names, so one out of place would not misroute a call
// but would label it wrongly in traces.
const char* kMethodNames[] = {
    "getSupportedGoals",
    "getSupportedMetrics",
    "getAutoStartCapabilities",
    "getAutoPauseAndResumeEnabledExerciseTypes",
    "getAutoStopEnabledExerciseTypes",
    "startAutomaticExerciseDetection",
    "stopAutomaticExerciseDetection",
    "startTracking",
    "pauseTracking",
    "resumeTracking",
    "stopTracking",
    "flush",
    "updateTrackingConfig",
    "resetDataTypeOffsets",
    "addGoal",
    "removeGoal",
    "setDataListener",
    "setHeartRateAlertParams",
    "setProfile",
    "setSwimmingPoolLength",
    "setGolfShotDetectionParams",
    "setOemCustomConfiguration",
    "setTestMode",
    "getSupportedMetricsMapping",
    "startTrackingWithAggregations",
    "startNewAggregations",
    "setSwimmingPoolLengthMeters",
    "removeGoalById",
    "scheduleAggregationTransition",
    "cancelScheduledAggregationTransition",
    "getConnectedDevicesCapabilities",
    "getAggregationCapabilities",
};

// Calls from other processes arrive on binder pool threads, possibly several at once, so this
// function keeps no state between calls and leaves locking to the implementation.
binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  // The local shared pointer holds the implementation until the switch returns, so it cannot be
  // destroyed while one of its methods runs.
  std::shared_ptr<BnHealthServices> impl = aidl_support::Implementation<BnHealthServices>(binder);
  // Without an implementation there is nothing to call; the caller gets the status it would get
  // for a dead process, and no argument is read.
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    // A pointer to a member of the interface dispatches virtually, so &I::getSupportedGoals ends
    // in the override of the service's class. The argument and result types come from that
    // pointer's signature, so changing a signature changes what is read from the parcel without
    // any edit here. Case labels must be distinct, so two methods sharing a code would not
    // compile.
    case I::TRANSACTION_getSupportedGoals:
      return aidl_support::ServeTwoWay(impl.get(), &I::getSupportedGoals, in, out);
    case I::TRANSACTION_getSupportedMetrics:
      return aidl_support::ServeTwoWay(impl.get(), &I::getSupportedMetrics, in, out);
    case I::TRANSACTION_getAutoStartCapabilities:
      return aidl_support::ServeTwoWay(impl.get(), &I::getAutoStartCapabilities, in, out);
    case I::TRANSACTION_getAutoPauseAndResumeEnabledExerciseTypes:
      return aidl_support::ServeTwoWay(impl.get(), &I::getAutoPauseAndResumeEnabledExerciseTypes, in, out);
    case I::TRANSACTION_getAutoStopEnabledExerciseTypes:
      return aidl_support::ServeTwoWay(impl.get(), &I::getAutoStopEnabledExerciseTypes, in, out);
    case I::TRANSACTION_startAutomaticExerciseDetection:
      return aidl_support::ServeTwoWay(impl.get(), &I::startAutomaticExerciseDetection, in, out);
    case I::TRANSACTION_stopAutomaticExerciseDetection:
      return aidl_support::ServeTwoWay(impl.get(), &I::stopAutomaticExerciseDetection, in, out);
    case I::TRANSACTION_startTracking:
      return aidl_support::ServeTwoWay(impl.get(), &I::startTracking, in, out);
    case I::TRANSACTION_pauseTracking:
      return aidl_support::ServeTwoWay(impl.get(), &I::pauseTracking, in, out);
    case I::TRANSACTION_resumeTracking:
      return aidl_support::ServeTwoWay(impl.get(), &I::resumeTracking, in, out);
    case I::TRANSACTION_stopTracking:
      return aidl_support::ServeTwoWay(impl.get(), &I::stopTracking, in, out);
    case I::TRANSACTION_flush:
      return aidl_support::ServeTwoWay(impl.get(), &I::flush, in, out);
    case I::TRANSACTION_updateTrackingConfig:
      return aidl_support::ServeTwoWay(impl.get(), &I::updateTrackingConfig, in, out);
    case I::TRANSACTION_resetDataTypeOffsets:
      return aidl_support::ServeTwoWay(impl.get(), &I::resetDataTypeOffsets, in, out);
    case I::TRANSACTION_addGoal:
      return aidl_support::ServeTwoWay(impl.get(), &I::addGoal, in, out);
    case I::TRANSACTION_removeGoal:
      return aidl_support::ServeTwoWay(impl.get(), &I::removeGoal, in, out);
    case I::TRANSACTION_setDataListener:
      return aidl_support::ServeTwoWay(impl.get(), &I::setDataListener, in, out);
    case I::TRANSACTION_setHeartRateAlertParams:
      return aidl_support::ServeTwoWay(impl.get(), &I::setHeartRateAlertParams, in, out);
    case I::TRANSACTION_setProfile:
      return aidl_support::ServeTwoWay(impl.get(), &I::setProfile, in, out);
    case I::TRANSACTION_setSwimmingPoolLength:
      return aidl_support::ServeTwoWay(impl.get(), &I::setSwimmingPoolLength, in, out);
    case I::TRANSACTION_setGolfShotDetectionParams:
      return aidl_support::ServeTwoWay(impl.get(), &I::setGolfShotDetectionParams, in, out);
    case I::TRANSACTION_setOemCustomConfiguration:
      return aidl_support::ServeTwoWay(impl.get(), &I::setOemCustomConfiguration, in, out);
    case I::TRANSACTION_setTestMode:
      return aidl_support::ServeTwoWay(impl.get(), &I::setTestMode, in, out);
    case I::TRANSACTION_getSupportedMetricsMapping:
      return aidl_support::ServeTwoWay(impl.get(), &I::getSupportedMetricsMapping, in, out);
    case I::TRANSACTION_startTrackingWithAggregations:
      return aidl_support::ServeTwoWay(impl.get(), &I::startTrackingWithAggregations, in, out);
    case I::TRANSACTION_startNewAggregations:
      return aidl_support::ServeTwoWay(impl.get(), &I::startNewAggregations, in, out);
    case I::TRANSACTION_setSwimmingPoolLengthMeters:
      return aidl_support::ServeTwoWay(impl.get(), &I::setSwimmingPoolLengthMeters, in, out);
    case I::TRANSACTION_removeGoalById:
      return aidl_support::ServeTwoWay(impl.get(), &I::removeGoalById, in, out);
    case I::TRANSACTION_scheduleAggregationTransition:
      return aidl_support::ServeTwoWay(impl.get(), &I::scheduleAggregationTransition, in, out);
    case I::TRANSACTION_cancelScheduledAggregationTransition:
      return aidl_support::ServeTwoWay(impl.get(), &I::cancelScheduledAggregationTransition, in, out);
    case I::TRANSACTION_getConnectedDevicesCapabilities:
      return aidl_support::ServeTwoWay(impl.get(), &I::getConnectedDevicesCapabilities, in, out);
    case I::TRANSACTION_getAggregationCapabilities:
      return aidl_support::ServeTwoWay(impl.get(), &I::getAggregationCapabilities, in, out);
    // The version and hash requests take no arguments, so only the reply parcel is passed. Both
    // are answered from the interface's constants, without calling the implementation.
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
    // Reached for a code this build does not know, for example a method that only a newer client
    // has; the call is refused rather than its arguments being misread.
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// Gives createBinder and fromBinder one and the same class object; whichever runs first causes the
// registration.
AIBinder_Class* Class() {
  // A function-local static is initialized once even when first calls race. A second class with
  // the same descriptor would not do, because binder tells classes apart by this pointer. It is
  // kept for the life of the process.
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

// Names the interface to binder, so both processes must use exactly this string. A literal needs
// no run-time initialization, so the pointer is already valid when other static objects are
// constructed.
const char* IHealthServices::descriptor = "vendor.norvale_hathwick.healthservices.IHealthServices";

IHealthServices::IHealthServices() = default;
IHealthServices::~IHealthServices() = default;

// Passes the class that createBinder gives its own binders, so that a binder made in this process
// can be recognised as this interface, and names BpHealthServices as the proxy type to use.
std::shared_ptr<IHealthServices> IHealthServices::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IHealthServices, BpHealthServices>(binder, Class());
}

// Static, with the instance as an argument, so that it can also be called when the pointer is null
// and there is no object to call it on.
binder_status_t IHealthServices::writeToParcel(AParcel* parcel,
                                              const std::shared_ptr<IHealthServices>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

// Hands its result back through instance and reports failure through the status, so look at the
// status before using the pointer.
binder_status_t IHealthServices::readFromParcel(const AParcel* parcel,
                                               std::shared_ptr<IHealthServices>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

// Only stores the binder and sends nothing, so a constructed proxy does not prove that the service
// is alive; the first call's status tells that.
BpHealthServices::BpHealthServices(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpHealthServices::~BpHealthServices() = default;

// The result type is deduced from _aidl_return, which tells CallTwoWay what to read from the
// reply. The call blocks until the service has answered, and the vector is meaningful only if the
// returned status is ok.
ndk::ScopedAStatus BpHealthServices::getSupportedGoals(std::vector<DataTypeGoal>* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getSupportedGoals, _aidl_return);
}

ndk::ScopedAStatus BpHealthServices::getSupportedMetrics(std::vector<DataType>* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getSupportedMetrics, _aidl_return);
}

ndk::ScopedAStatus BpHealthServices::getAutoStartCapabilities(AutoStartCapabilities* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getAutoStartCapabilities, _aidl_return);
}

ndk::ScopedAStatus BpHealthServices::getAutoPauseAndResumeEnabledExerciseTypes(std::vector<ExerciseType>* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getAutoPauseAndResumeEnabledExerciseTypes, _aidl_return);
}

ndk::ScopedAStatus BpHealthServices::getAutoStopEnabledExerciseTypes(std::vector<ExerciseType>* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getAutoStopEnabledExerciseTypes, _aidl_return);
}

// void is spelled out because a bare nullptr gives nothing to deduce a result type from. The
// arguments after it are sent in the order listed, which must be the parameter order of the
// interface method, as the stub reads them by position.
ndk::ScopedAStatus BpHealthServices::startAutomaticExerciseDetection(const std::vector<AutoStartConfig>& in_configs, const std::optional<AutoStartEvent>& in_event) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_startAutomaticExerciseDetection, nullptr, in_configs, in_event);
}

ndk::ScopedAStatus BpHealthServices::stopAutomaticExerciseDetection(const std::vector<ExerciseType>& in_exerciseTypes) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_stopAutomaticExerciseDetection, nullptr, in_exerciseTypes);
}

// The stub reads the config first, then data types, offsets and the paused flag;
// startTrackingWithAggregations repeats this sequence and adds its aggregations after the flag.
ndk::ScopedAStatus BpHealthServices::startTracking(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes, const std::vector<DataTypeOffset>& in_offsets, bool in_paused) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_startTracking, nullptr, in_config, in_dataTypes, in_offsets, in_paused);
}

ndk::ScopedAStatus BpHealthServices::pauseTracking(const std::vector<DataType>& in_dataTypes) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_pauseTracking, nullptr, in_dataTypes);
}

ndk::ScopedAStatus BpHealthServices::resumeTracking(const std::vector<DataType>& in_dataTypes) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_resumeTracking, nullptr, in_dataTypes);
}

ndk::ScopedAStatus BpHealthServices::stopTracking(const std::vector<DataType>& in_dataTypes) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_stopTracking, nullptr, in_dataTypes);
}

// The id has to go first: with the two swapped, the stub would take the length of the data type
// vector for the id.
ndk::ScopedAStatus BpHealthServices::flush(int32_t in_id, const std::vector<DataType>& in_dataTypes) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_flush, nullptr, in_id, in_dataTypes);
}

ndk::ScopedAStatus BpHealthServices::updateTrackingConfig(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_updateTrackingConfig, nullptr, in_config, in_dataTypes);
}

ndk::ScopedAStatus BpHealthServices::resetDataTypeOffsets(const std::vector<DataTypeOffset>& in_offsets) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_resetDataTypeOffsets, nullptr, in_offsets);
}

ndk::ScopedAStatus BpHealthServices::addGoal(const DataTypeGoal& in_goal) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_addGoal, nullptr, in_goal);
}

// Sends the complete goal, not a handle to it, so the service has to find the goal by its
// contents; removeGoalById sends just a number.
ndk::ScopedAStatus BpHealthServices::removeGoal(const DataTypeGoal& in_goal) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_removeGoal, nullptr, in_goal);
}

// The listener itself travels as a binder, through which the service can call back into this
// process. A null listener is accepted by the marshalling and gives an ok status.
ndk::ScopedAStatus BpHealthServices::setDataListener(const std::shared_ptr<IHealthServicesCallback>& in_listener) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setDataListener, nullptr, in_listener);
}

ndk::ScopedAStatus BpHealthServices::setHeartRateAlertParams(const HrAlertParams& in_params) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setHeartRateAlertParams, nullptr, in_params);
}

// Height and weight are neighbouring floats, so swapping them here would compile and arrive
// without an error; keep centimetres before kilograms, as in the parameter list.
ndk::ScopedAStatus BpHealthServices::setProfile(float in_heightCm, float in_weightKg, int32_t in_age, Gender in_gender) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setProfile, nullptr, in_heightCm, in_weightKg, in_age, in_gender);
}

ndk::ScopedAStatus BpHealthServices::setSwimmingPoolLength(int32_t in_lengthMeters) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setSwimmingPoolLength, nullptr, in_lengthMeters);
}

ndk::ScopedAStatus BpHealthServices::setGolfShotDetectionParams(const GolfShotDetectionParams& in_params) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setGolfShotDetectionParams, nullptr, in_params);
}

// The configuration bytes are passed on as they are; the type number in front of them is all this
// layer adds to tell the service how to read them.
ndk::ScopedAStatus BpHealthServices::setOemCustomConfiguration(int32_t in_configurationType, const std::vector<uint8_t>& in_configuration) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setOemCustomConfiguration, nullptr, in_configurationType, in_configuration);
}

ndk::ScopedAStatus BpHealthServices::setTestMode(bool in_enabled) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setTestMode, nullptr, in_enabled);
}

ndk::ScopedAStatus BpHealthServices::getSupportedMetricsMapping(std::vector<MetricsMapping>* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getSupportedMetricsMapping, _aidl_return);
}

// Has code 25, apart from startTracking's 8, so the shorter call keeps its own argument layout and
// the stub never has to guess whether aggregations follow.
ndk::ScopedAStatus BpHealthServices::startTrackingWithAggregations(const TrackingConfig& in_config, const std::vector<DataType>& in_dataTypes, const std::vector<DataTypeOffset>& in_offsets, bool in_paused, const std::vector<AggregationConfigWithStartInfo>& in_aggregations) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_startTrackingWithAggregations, nullptr, in_config, in_dataTypes, in_offsets, in_paused, in_aggregations);
}

ndk::ScopedAStatus BpHealthServices::startNewAggregations(const std::vector<AggregationConfig>& in_aggregations) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_startNewAggregations, nullptr, in_aggregations);
}

// Sends a float under code 27, while setSwimmingPoolLength sends an int32_t under code 20. The
// codes must stay apart: the four bytes of one type read as the other would give a nonsense length
// without any error.
ndk::ScopedAStatus BpHealthServices::setSwimmingPoolLengthMeters(float in_lengthMeters) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setSwimmingPoolLengthMeters, nullptr, in_lengthMeters);
}

ndk::ScopedAStatus BpHealthServices::removeGoalById(int32_t in_id) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_removeGoalById, nullptr, in_id);
}

ndk::ScopedAStatus BpHealthServices::scheduleAggregationTransition(const AggregationTransitionConfig& in_config) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_scheduleAggregationTransition, nullptr, in_config);
}

// With neither arguments nor a result, the returned status is all that the caller learns.
ndk::ScopedAStatus BpHealthServices::cancelScheduledAggregationTransition() {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_cancelScheduledAggregationTransition, nullptr);
}

ndk::ScopedAStatus BpHealthServices::getConnectedDevicesCapabilities(ConnectedDevicesCapabilities* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getConnectedDevicesCapabilities, _aidl_return);
}

ndk::ScopedAStatus BpHealthServices::getAggregationCapabilities(AggregationCapabilities* _aidl_return) {
  return aidl_support::CallTwoWay(asBinder(), TRANSACTION_getAggregationCapabilities, _aidl_return);
}

// Uses cached_version_ so that an answer once fetched need not be asked for again; a proxy stays
// bound to one binder, whose version does not change.
ndk::ScopedAStatus BpHealthServices::getInterfaceVersion(int32_t* _aidl_return) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, _aidl_return);
}

// The cache is a string, which threads sharing this proxy could not read and fill at the same
// time, hence the mutex passed beside it.
ndk::ScopedAStatus BpHealthServices::getInterfaceHash(std::string* _aidl_return) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_,
                                           _aidl_return);
}

BnHealthServices::BnHealthServices() = default;
BnHealthServices::~BnHealthServices() = default;

// Called by asBinder() when there is no live binder for this object yet; the base class keeps only
// a weak reference, so the returned pointer is what keeps the new binder alive.
ndk::SpAIBinder BnHealthServices::createBinder() {
  // The argument is passed on as void* and cast back to ndk::ICInterface*, so it must be converted
  // to exactly that type first; a plain this could carry a different address.
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  // The mark lets the binder cross between the system and vendor partitions, and has to be set
  // before the binder is sent to another process.
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  // Takes over the reference that AIBinder_new returned, without adding one; a null binder simply
  // yields an empty pointer.
  return ndk::SpAIBinder(binder);
}

// Serves callers that hold the implementation directly. Remote callers get the same constant from
// OnTransact, which does not come through here. The pointer is written unchecked and must not be
// null.
ndk::ScopedAStatus BnHealthServices::getInterfaceVersion(int32_t* _aidl_return) {
  *_aidl_return = IHealthServices::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnHealthServices::getInterfaceHash(std::string* _aidl_return) {
  *_aidl_return = IHealthServices::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::vendor::norvale_hathwick::healthservices
