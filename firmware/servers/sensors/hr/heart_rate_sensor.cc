// Runs a heart-rate sensor on the sensor framework by handing the work to an algorithm object and
// publishing what it calls back with. Init reads the algorithm id from the sensor's registry node,
// sets up the matching algorithm on the sensor's worker with the common settings, and then
// registers the hooks through which readings are injected. Start and stop requests go to that
// algorithm, whose metrics return through a callback and leave as samples with an accuracy. Later
// changes to the registry node, the configuration or the settings are passed on to it.
// active_algorithm_ and sampling_ tie these paths together: the first is null until an algorithm
// has been chosen, the second tells whether sampling must resume after a switch.
#define PW_LOG_MODULE_NAME "HeartRate"

#include "vek/sensors/hr/heart_rate_sensor.h"

#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/hr/nanoapp_heart_rate.h"
#include "vud/vud_heart_rate_hooks.h"

namespace vek::sensors::hr {
namespace {

constexpr char kSettingsPath[] = "/settings";

// What the context hub's extensions reach of this sensor, through the
// sensor framework: the nanoapp algorithm's injection and gating.
void SetGatingCallback(vud::VudHeartRateGatingCallback callback) {
  // Addresses the singleton and not a sensor object, so a callback can be set whatever state the
  // sensor is in.
  NanoappHeartRateAlgorithmImpl::GetInstance().SetChreGatingHeartRateCallback(callback);
}
void ReplayGating(const pw::Function<void(bool run)>& replay) {
  NanoappHeartRateAlgorithmImpl::GetInstance().ReplayGating(replay);
}
// Has static storage because it is registered by address and stays registered after the sensor is
// deinitialised.
constexpr vud::VudHeartRateHooks kHooks{&injectHrData, &SetGatingCallback, &ReplayGating};

}  // namespace

vud::VudErr CheckAlgorithmId(uint8_t id) {
  // Exactly one id is accepted. Any other, such as 3 where kAlgorithmId is 2, is logged and
  // refused before an algorithm is touched.
  if (id != NanoappHeartRateAlgorithmImpl::kAlgorithmId) {
    PW_LOG_ERROR("Invalid algorithm id %d", id);
    return vud::kErrInvalidArg;
  }
  return vud::kErrNone;
}

HeartRateSensorBase::HeartRateSensorBase(const char* name, const char* vendor,
                                         vud::VudSensorType type, float max_range,
                                         HeartRateAlgorithm::AlgorithmType algorithm_type)
    : OnChangeSensorBase(name, vendor, type, max_range, /*skip_reconfiguration=*/false),
      algorithm_type_(algorithm_type) {
  // Rates are injected as integers, so one is the smallest step between two readings.
  resolution = 1.0f;
}

HeartRateSensor::HeartRateSensor()
    : HeartRateSensorBase(kName, "Norvale", kType, 255.0f,
                          HeartRateAlgorithm::AlgorithmType::kHeartRate) {}

vud::VudErr HeartRateSensorBase::Init(vud::VudRegistryNode* node) {
  if (node == nullptr) {
    PW_LOG_ERROR("NULL registry node");
    return vud::kErrInvalidArg;
  }
  // Must be set before UpdateActiveAlgorithm, which reads the algorithm id through node_.
  node_ = node;
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) return err;
  err = UpdateActiveAlgorithm();
  // Injections reach the sensor from now on (and, while it is stopped, are
  // counted as lost by it); they stay registered past Deinit for that count.
  if (err == vud::kErrNone) vud::VudRegisterHeartRateHooks(&kHooks);
  return err;
}

void HeartRateSensorBase::Deinit() {
  // The algorithm goes down first, while the base sensor is still initialised.
  DeinitAlgorithm();
  SensorBase::Deinit();
}

HeartRateAlgorithm& HeartRateSensorBase::GetActiveAlgorithm() {
  // A null algorithm here is a programming error and stops the program. Callers that may run
  // without one, such as OnSettingsChange, test active_algorithm_ themselves.
  PW_CHECK_NOTNULL(active_algorithm_);
  return *active_algorithm_;
}

vud::VudErr HeartRateSensorBase::StartSampling() {
  // The callback captures this, so the algorithm must be stopped before the sensor is destroyed.
  const vud::VudErr err = GetActiveAlgorithm().Start(
      algorithm_type_,
      [this](HeartRateAlgorithm::AlgorithmType type, const HeartRateAlgorithm::Metric& metric) {
        OnHeartRateAlgorithmCallback(type, metric);
      });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: start algorithm type %d failed", static_cast<int>(err),
                 static_cast<int>(algorithm_type_));
    return err;
  }
  // Set only after a successful start, so that UpdateActiveAlgorithm restarts sampling only if it
  // was really running.
  sampling_ = true;
  return vud::kErrNone;
}

vud::VudErr HeartRateSensorBase::StopSampling() {
  // If the stop fails, sampling_ stays true, since the algorithm may still be delivering.
  const vud::VudErr err = GetActiveAlgorithm().Stop(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: stop algorithm type %d failed", static_cast<int>(err),
                 static_cast<int>(algorithm_type_));
    return err;
  }
  sampling_ = false;
  return vud::kErrNone;
}

void HeartRateSensorBase::OnHeartRateAlgorithmCallback(HeartRateAlgorithm::AlgorithmType type,
                                                       const HeartRateAlgorithm::Metric& metric) {
  (void)type;
  // A metric of the wrong size is dropped whole, neither cut nor padded, because the framework
  // expects exactly GetDataVectorSize() values per sample.
  if (metric.count != GetDataVectorSize()) {
    PW_LOG_ERROR("Heart rate data size mismatch (%d, but expected %d)",
                 static_cast<int>(metric.count), static_cast<int>(GetDataVectorSize()));
    return;
  }
  // The accuracy is passed on as it comes. Mapping unknown values to 0 and lowering it off the
  // wrist have already happened in the algorithm.
  const vud::VudErr err =
      ProcessSampleEventWithAccuracy(metric.values, metric.count, metric.timestamp,
                                     static_cast<vud::VudSampleAccuracy>(metric.accuracy));
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to process sample: %d", static_cast<int>(err));
}

// Before Init there is no node, which is reported as kErrInvalidState in the same way as a failed
// read. The caller must not use id unless the result is kErrNone.
vud::VudErr HeartRateSensorBase::ReadAlgorithmId(uint8_t& id) {
  const vud::VudErr err =
      node_ != nullptr ? node_->GetPropValue("algorithm_id", &id) : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read prop %s", static_cast<int>(err), "algorithm_id");
  }
  return err;
}

// Shared by Init and RegistryEventHandler. The id is read and checked before anything changes, so
// a missing or invalid id leaves the current algorithm, and any sampling, as it was.
vud::VudErr HeartRateSensorBase::UpdateActiveAlgorithm() {
  uint8_t id = 0;
  vud::VudErr err = ReadAlgorithmId(id);
  if (err != vud::kErrNone) return err;
  err = CheckAlgorithmId(id);
  if (err != vud::kErrNone) return err;
  HeartRateAlgorithm* wanted = &NanoappHeartRateAlgorithmImpl::GetInstance();
  // Makes repeated calls cheap: a registry change that leaves id 2 in place returns here without
  // interrupting sampling.
  if (active_algorithm_ == wanted) return vud::kErrNone;
  // Saved now because StopSampling clears sampling_, and the last line needs the earlier value.
  const bool was_sampling = sampling_;
  if (active_algorithm_ != nullptr) {
    PW_LOG_INFO("Switch HR algorithm to %d", id);
    if (was_sampling) {
      // Has to come before DeinitAlgorithm, which clears the pointer that StopSampling goes
      // through.
      err = StopSampling();
      if (err != vud::kErrNone) return err;
    }
    DeinitAlgorithm();
  }
  err = InitAlgorithm(wanted);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init algorithm", static_cast<int>(err));
    return err;
  }
  return was_sampling ? StartSampling() : vud::kErrNone;
}

vud::VudErr HeartRateSensorBase::InitAlgorithm(HeartRateAlgorithm* algorithm) {
  if (algorithm == nullptr) {
    PW_LOG_ERROR("Null algorithm");
    return vud::kErrInvalidArg;
  }
  active_algorithm_ = algorithm;
  // The algorithm gets the sensor's own worker, so injected readings are processed there and not
  // on the injecting thread.
  vud::VudErr err = algorithm->Init(worker());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init heart rate algorithm", static_cast<int>(err));
    return err;
  }
  // Holds a reference to the settings node for as long as SetCommonConfig is reading it.
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  err = vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load find setting node", static_cast<int>(err));
    return err;
  }
  // Loads the charger and desk settings as they stand now; later changes arrive through
  // OnSettingsChange.
  err = algorithm->SetCommonConfig(settings.get());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set common settings", static_cast<int>(err));
  }
  return err;
}

void HeartRateSensorBase::DeinitAlgorithm() {
  // Makes the call harmless when no algorithm was chosen, for instance in Deinit after Init
  // refused the id.
  if (active_algorithm_ == nullptr) return;
  active_algorithm_->Deinit();
  // Only the pointer is dropped. The algorithm is a singleton that the sensor does not own, so it
  // is not deleted.
  active_algorithm_ = nullptr;
}

vud::VudErr HeartRateSensorBase::SetAlgorithmSamplingRateConverter() {
  uint8_t value = 0;
  const vud::VudErr err =
      node_ != nullptr ? node_->GetPropValue("enable_src", &value) : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read prop %s", static_cast<int>(err), "enable_src");
    return err;
  }
  PW_LOG_INFO("Set SRC to %s", value != 0 ? "enabled" : "disabled");
  // Without an active algorithm there is nothing to set, and the call still reports success.
  if (active_algorithm_ != nullptr) active_algorithm_->set_sampling_rate_conversion(value != 0);
  return vud::kErrNone;
}

void HeartRateSensorBase::RegistryEventHandler(vud::VudEvent* event) {
  SensorBase::RegistryEventHandler(event);
  auto* registry_event = static_cast<vud::VudRegistryEvent*>(event);
  // The cast keeps a null event null, so the null test must come before subtype().
  if (registry_event == nullptr || registry_event->subtype() != vud::kVudRegistryPropModified)
    return;
  const char* path = registry_event->path();
  // Only changes to the heart-rate sensor's own node matter here. The "/settings" node is handled
  // by OnSettingsChange.
  if (path == nullptr || std::strcmp(path, HeartRateSensor::kRegistryPath) != 0) return;
  vud::VudErr err = UpdateActiveAlgorithm();
  if (err != vud::kErrNone)
    PW_LOG_ERROR("Failed to update active algorithm, %d", static_cast<int>(err));
  // Runs even if the algorithm update failed: the two properties are independent, and each failure
  // is logged separately.
  err = SetAlgorithmSamplingRateConverter();
  if (err != vud::kErrNone)
    PW_LOG_ERROR("Failed to update SRC for algorithm, %d", static_cast<int>(err));
}

void HeartRateSensorBase::OnConfigurationChange(const char* path) {
  (void)path;
  HeartRateAlgorithm& algorithm = GetActiveAlgorithm();
  // The flag has to be stored before UpdateClientsState, which works out the gating from it. With
  // enabled() false, that call asks the nanoapp to stop.
  algorithm.set_enabled(enabled());
  const vud::VudErr err = algorithm.UpdateClientsState();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to update client state on settings changed, %d", static_cast<int>(err));
  }
}

void HeartRateSensorBase::OnSettingsChange(vud::VudRegistryEvent* event) {
  // A null event and an event without a node are treated alike.
  vud::VudRegistryNode* node = event != nullptr ? event->node() : nullptr;
  if (node == nullptr) {
    PW_LOG_ERROR("fatal error: null node event detected");
    return;
  }
  // Not an error: InitAlgorithm reads the settings itself once an algorithm is chosen.
  if (active_algorithm_ == nullptr) return;
  vud::VudErr err = active_algorithm_->SetCommonConfig(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to set common settings, %d", static_cast<int>(err));
  }
  // Puts the stored settings into effect. When charger_online goes from 0 to 1 with charger
  // control on, this call gates the nanoapp off, and going back to 0 lets it run again.
  err = active_algorithm_->UpdateClientsState();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to update client state on settings changed, %d", static_cast<int>(err));
  }
}

}  // namespace vek::sensors::hr
