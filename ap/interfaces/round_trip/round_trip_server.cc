// The far end of the interface round-trip test, in its own process: echo
// services of the interface packages, registered under
// "<descriptor>/default". Every answer is made from the arguments the
// service received, so the test sees what crossed the process boundary.
// Ends when its standard input closes (or after two minutes).
//
// IVekManagementService: updateDynamicConfiguration keeps the configuration;
//   addSkorvelEventListener keeps the listener and sends it an event whose
//   payload is the kept package name; requestReboot sends the kept listener
//   "reboot" and the count of reboots; isVekFeatureEnabled(id) answers the
//   kept flags' boolean "feature_<id>", absent without one.
// IBluetoothHci: initialize keeps the callbacks and answers
//   initializationComplete(SUCCESS), or ALREADY_INITIALIZED when it has
//   them; sendHciCommand, sendAclData, sendScoData and sendIsoData hand
//   their bytes back through hciEventReceived, aclDataReceived,
//   scoDataReceived and isoDataReceived; close answers
//   initializationComplete(UNKNOWN) and drops the callbacks.
// IDisplayOffload, IDisplayOffloadDiagnostics: display_offload_echo.h.
// IGestures: gestures_echo.h.
// The Bluetooth extension interfaces (IBluetoothCcc, IBTChannelAvoidance,
//   IBluetoothSar, IBluetoothExt, IBluetoothEwp, IBluetoothFinder):
//   bluetooth_ext_echo.h.
// IHealthServices: every method without a result answers the service-specific
//   error kEchoed with the arguments' text as its message, "name(a, b)";
//   the queries answer round_trip::Results; setDataListener makes the six
//   round_trip::ListenerCalls on the listener (none on a null one) and
//   answers OK.

#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekManagementService.h>
#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServices.h>
#include <aidl_support/text.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_ext_echo.h"
#include "display_offload_echo.h"
#include "gestures_echo.h"
#include "health_values.h"

namespace {

namespace mgmt = ::aidl::com::norvale::android::wearable::zandrel::vek::aidl;
namespace bt = ::aidl::android::hardware::bluetooth;

class EchoManagement : public mgmt::BnVekManagementService {
 public:
  ndk::ScopedAStatus updateDynamicConfiguration(const mgmt::DynamicConfiguration& config) override {
    std::lock_guard lock(mutex_);
    config_ = config;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus requestReboot() override {
    std::shared_ptr<mgmt::IVekSkorvelEventListener> listener;
    mgmt::VekSkorvelEventPii event;
    {
      std::lock_guard lock(mutex_);
      ++reboots_;
      listener = listener_;
      event.payload = {'r', 'e', 'b', 'o', 'o', 't', static_cast<uint8_t>(reboots_)};
    }
    if (listener == nullptr) return ndk::ScopedAStatus::ok();
    return listener->onVekSkorvelEvent(event);
  }
  ndk::ScopedAStatus addSkorvelEventListener(
      const std::shared_ptr<mgmt::IVekSkorvelEventListener>& listener) override {
    if (listener == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    mgmt::VekSkorvelEventPii event;
    {
      std::lock_guard lock(mutex_);
      listener_ = listener;
      if (config_) event.payload.assign(config_->packageName.begin(), config_->packageName.end());
    }
    return listener->onVekSkorvelEvent(event);
  }
  ndk::ScopedAStatus isVekFeatureEnabled(int32_t featureId,
                                         std::optional<mgmt::VekFeatureGate>* result) override {
    std::lock_guard lock(mutex_);
    result->reset();
    if (!config_) return ndk::ScopedAStatus::ok();
    std::optional<bool> enabled = config_->flags.getBoolean("feature_" + std::to_string(featureId));
    if (enabled) *result = mgmt::VekFeatureGate{.enabled = *enabled};
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::mutex mutex_;
  std::optional<mgmt::DynamicConfiguration> config_;
  std::shared_ptr<mgmt::IVekSkorvelEventListener> listener_;
  int reboots_ = 0;
};

class EchoHci : public bt::BnBluetoothHci {
 public:
  ndk::ScopedAStatus close() override {
    std::shared_ptr<bt::IBluetoothHciCallbacks> callbacks = Take();
    if (callbacks == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    return callbacks->initializationComplete(bt::Status::UNKNOWN);
  }
  ndk::ScopedAStatus initialize(
      const std::shared_ptr<bt::IBluetoothHciCallbacks>& callbacks) override {
    if (callbacks == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    bool had;
    {
      std::lock_guard lock(mutex_);
      had = callbacks_ != nullptr;
      if (!had) callbacks_ = callbacks;
    }
    return callbacks->initializationComplete(had ? bt::Status::ALREADY_INITIALIZED
                                                 : bt::Status::SUCCESS);
  }
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::hciEventReceived, bytes);
  }
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::aclDataReceived, bytes);
  }
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::scoDataReceived, bytes);
  }
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::isoDataReceived, bytes);
  }

 private:
  using Received = ndk::ScopedAStatus (bt::IBluetoothHciCallbacks::*)(const std::vector<uint8_t>&);
  ndk::ScopedAStatus Echo(Received method, const std::vector<uint8_t>& bytes) {
    std::shared_ptr<bt::IBluetoothHciCallbacks> callbacks;
    {
      std::lock_guard lock(mutex_);
      callbacks = callbacks_;
    }
    if (callbacks == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    return (callbacks.get()->*method)(bytes);
  }
  std::shared_ptr<bt::IBluetoothHciCallbacks> Take() {
    std::lock_guard lock(mutex_);
    return std::move(callbacks_);
  }

  std::mutex mutex_;
  std::shared_ptr<bt::IBluetoothHciCallbacks> callbacks_;
};

namespace hs = round_trip::hs;

class EchoHealth : public hs::BnHealthServices {
 public:
  ndk::ScopedAStatus getSupportedGoals(std::vector<hs::DataTypeGoal>* r) override {
    return Answer(r, results_.goals);
  }
  ndk::ScopedAStatus getSupportedMetrics(std::vector<hs::DataType>* r) override {
    return Answer(r, results_.metrics);
  }
  ndk::ScopedAStatus getAutoStartCapabilities(hs::AutoStartCapabilities* r) override {
    return Answer(r, results_.auto_start);
  }
  ndk::ScopedAStatus getAutoPauseAndResumeEnabledExerciseTypes(
      std::vector<hs::ExerciseType>* r) override {
    return Answer(r, results_.auto_pause);
  }
  ndk::ScopedAStatus getAutoStopEnabledExerciseTypes(std::vector<hs::ExerciseType>* r) override {
    return Answer(r, results_.auto_stop);
  }
  ndk::ScopedAStatus startAutomaticExerciseDetection(
      const std::vector<hs::AutoStartConfig>& configs,
      const std::optional<hs::AutoStartEvent>& event) override {
    return Echo("startAutomaticExerciseDetection", configs, event);
  }
  ndk::ScopedAStatus stopAutomaticExerciseDetection(
      const std::vector<hs::ExerciseType>& types) override {
    return Echo("stopAutomaticExerciseDetection", types);
  }
  ndk::ScopedAStatus startTracking(const hs::TrackingConfig& config,
                                   const std::vector<hs::DataType>& types,
                                   const std::vector<hs::DataTypeOffset>& offsets,
                                   bool paused) override {
    return Echo("startTracking", config, types, offsets, paused);
  }
  ndk::ScopedAStatus pauseTracking(const std::vector<hs::DataType>& types) override {
    return Echo("pauseTracking", types);
  }
  ndk::ScopedAStatus resumeTracking(const std::vector<hs::DataType>& types) override {
    return Echo("resumeTracking", types);
  }
  ndk::ScopedAStatus stopTracking(const std::vector<hs::DataType>& types) override {
    return Echo("stopTracking", types);
  }
  ndk::ScopedAStatus flush(int32_t id, const std::vector<hs::DataType>& types) override {
    return Echo("flush", id, types);
  }
  ndk::ScopedAStatus updateTrackingConfig(const hs::TrackingConfig& config,
                                          const std::vector<hs::DataType>& types) override {
    return Echo("updateTrackingConfig", config, types);
  }
  ndk::ScopedAStatus resetDataTypeOffsets(const std::vector<hs::DataTypeOffset>& offsets) override {
    return Echo("resetDataTypeOffsets", offsets);
  }
  ndk::ScopedAStatus addGoal(const hs::DataTypeGoal& goal) override {
    return Echo("addGoal", goal);
  }
  ndk::ScopedAStatus removeGoal(const hs::DataTypeGoal& goal) override {
    return Echo("removeGoal", goal);
  }
  ndk::ScopedAStatus setDataListener(
      const std::shared_ptr<hs::IHealthServicesCallback>& listener) override {
    if (listener == nullptr) return ndk::ScopedAStatus::ok();
    round_trip::ListenerCalls calls;
    listener->onAvailabilityUpdates(calls.availability);
    listener->onDataUpdates(calls.data);
    listener->onFlushCompleted(calls.flush_id);
    listener->onGoalsAchieved(calls.goals);
    listener->onAggregationsStarted(calls.aggregations);
    listener->onLargeDataUpdates(calls.large);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setHeartRateAlertParams(const hs::HrAlertParams& params) override {
    return Echo("setHeartRateAlertParams", params);
  }
  ndk::ScopedAStatus setProfile(float height, float weight, int32_t age,
                                hs::Gender gender) override {
    return Echo("setProfile", height, weight, age, gender);
  }
  ndk::ScopedAStatus setSwimmingPoolLength(int32_t length) override {
    return Echo("setSwimmingPoolLength", length);
  }
  ndk::ScopedAStatus setGolfShotDetectionParams(
      const hs::GolfShotDetectionParams& params) override {
    return Echo("setGolfShotDetectionParams", params);
  }
  ndk::ScopedAStatus setOemCustomConfiguration(int32_t type,
                                               const std::vector<uint8_t>& bytes) override {
    return Echo("setOemCustomConfiguration", type, bytes);
  }
  ndk::ScopedAStatus setTestMode(bool enabled) override { return Echo("setTestMode", enabled); }
  ndk::ScopedAStatus getSupportedMetricsMapping(std::vector<hs::MetricsMapping>* r) override {
    return Answer(r, results_.mapping);
  }
  ndk::ScopedAStatus startTrackingWithAggregations(
      const hs::TrackingConfig& config, const std::vector<hs::DataType>& types,
      const std::vector<hs::DataTypeOffset>& offsets, bool paused,
      const std::vector<hs::AggregationConfigWithStartInfo>& aggregations) override {
    return Echo("startTrackingWithAggregations", config, types, offsets, paused, aggregations);
  }
  ndk::ScopedAStatus startNewAggregations(
      const std::vector<hs::AggregationConfig>& aggregations) override {
    return Echo("startNewAggregations", aggregations);
  }
  ndk::ScopedAStatus setSwimmingPoolLengthMeters(float length) override {
    return Echo("setSwimmingPoolLengthMeters", length);
  }
  ndk::ScopedAStatus removeGoalById(int32_t id) override { return Echo("removeGoalById", id); }
  ndk::ScopedAStatus scheduleAggregationTransition(
      const hs::AggregationTransitionConfig& config) override {
    return Echo("scheduleAggregationTransition", config);
  }
  ndk::ScopedAStatus cancelScheduledAggregationTransition() override {
    return Echo("cancelScheduledAggregationTransition");
  }
  ndk::ScopedAStatus getConnectedDevicesCapabilities(hs::ConnectedDevicesCapabilities* r) override {
    return Answer(r, results_.devices);
  }
  ndk::ScopedAStatus getAggregationCapabilities(hs::AggregationCapabilities* r) override {
    return Answer(r, results_.aggregations);
  }

 private:
  template <typename T>
  static ndk::ScopedAStatus Answer(T* result, const T& value) {
    *result = value;
    return ndk::ScopedAStatus::ok();
  }
  template <typename... Args>
  static ndk::ScopedAStatus Echo(const char* name, const Args&... args) {
    std::string text = std::string(name) + "(";
    [[maybe_unused]] const char* separator = "";
    ((text += separator + aidl_support::text::Of(args), separator = ", "), ...);
    text += ")";
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(round_trip::kEchoed,
                                                                   text.c_str());
  }

  const round_trip::Results results_{};
};

bool Register(const ndk::SpAIBinder& binder, const char* descriptor) {
  std::string name = std::string(descriptor) + "/default";
  return AServiceManager_addService(binder.get(), name.c_str()) == EX_NONE;
}

}  // namespace

int main() {
  ::alarm(120);
  auto management = ndk::SharedRefBase::make<EchoManagement>();
  auto hci = ndk::SharedRefBase::make<EchoHci>();
  auto health = ndk::SharedRefBase::make<EchoHealth>();
  auto display = round_trip::MakeDisplayOffloadEcho();
  auto diagnostics = round_trip::MakeDiagnosticsEcho();
  auto gestures = round_trip::MakeGesturesEcho();
  const round_trip::BluetoothExtEchoes bluetooth_ext = round_trip::MakeBluetoothExtEchoes();
  namespace bt_ext = ::aidl::vendor::norvale::bluetooth_ext;
  if (!Register(display->asBinder(),
                ::aidl::vendor::norvale_hathwick::displayoffload3::IDisplayOffload::descriptor) ||
      !Register(diagnostics->asBinder(), ::aidl::vendor::norvale::diagnostic_display_offload::
                                             IDisplayOffloadDiagnostics::descriptor) ||
      !Register(management->asBinder(), mgmt::IVekManagementService::descriptor) ||
      !Register(hci->asBinder(), bt::IBluetoothHci::descriptor) ||
      !Register(health->asBinder(), hs::IHealthServices::descriptor) ||
      !Register(gestures->asBinder(),
                ::aidl::vendor::norvale_hathwick::gestures::IGestures::descriptor) ||
      !Register(bluetooth_ext.ccc->asBinder(), bt_ext::IBluetoothCcc::descriptor) ||
      !Register(bluetooth_ext.channel_avoidance->asBinder(),
                bt_ext::IBTChannelAvoidance::descriptor) ||
      !Register(bluetooth_ext.sar->asBinder(), bt_ext::IBluetoothSar::descriptor) ||
      !Register(bluetooth_ext.ext->asBinder(), bt_ext::IBluetoothExt::descriptor) ||
      !Register(bluetooth_ext.ewp->asBinder(), bt_ext::IBluetoothEwp::descriptor) ||
      !Register(bluetooth_ext.finder->asBinder(), bt_ext::IBluetoothFinder::descriptor)) {
    return 1;
  }
  std::thread([] {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  ABinderProcess_joinThreadPool();
}
