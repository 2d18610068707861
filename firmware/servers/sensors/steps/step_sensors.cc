// Connects the shared step algorithm to the sensor framework. Init brings up the algorithm on the
// sensor's worker, StartSampling hooks the sensor's callbacks into it, and each result then comes
// back through OnStepSample, which packs it into data words for ProcessSampleEvent. The step
// counter also carries the charger flag from the registry into the algorithm, where it acts for
// the three sensors together. The cadence sensor has its own reporter, which queues a first sample
// for a new client.
#define PW_LOG_MODULE_NAME "Steps"

#include "vek/sensors/stepcounter/step_sensors.h"

#include <cstring>
#include <limits>

#include "pw_log/log.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_time.h"

namespace vek::sensors::stepcounter {
namespace {

constexpr char kVendor[] = "Norvale";
constexpr float kFltMax = std::numeric_limits<float>::max();
// The first step event and then every 101st is logged.
constexpr uint32_t kLogReload = 100;

// Shared by the three sensors.
uint32_t events_until_log = 0;

// Carries one counted reference to the reporter as a raw pointer: Init takes it and
// ProcessLastEventWorkFunc gives it back.
struct ReporterWork {
  vud::VudSampleReporter* reporter;
};

}  // namespace

StepSensorBase::StepSensorBase(const char* name, vud::VudSensorType type, float max_range,
                               StepAlgorithm::AlgorithmType algorithm_type,
                               const vek::ml::ModelConfig& model, StepAlgorithm& algorithm)
    : OnChangeSensorBase(name, kVendor, type, max_range, /*skip_reconfiguration=*/false),
      algorithm_(algorithm),
      algorithm_type_(algorithm_type),
      model_(model) {
  resolution = 1.0f;
}

vud::VudErr StepSensorBase::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  // The sensors share one algorithm, so after the first successful call the others return at once.
  // They need to be on the same worker, because the algorithm takes no lock.
  err = algorithm_.Init(model_, worker());
  if (err != vud::kErrNone) return err;
  if (algorithm_type_ != StepAlgorithm::kStepCounter) return vud::kErrNone;
  // Listening starts before the first read below, so a change between the two is not lost.
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) return err;
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  err = vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get settings node", static_cast<int>(err));
    return vud::kErrNone;  // the charger flag stays off
  }
  HandleRegistryProperty(settings.get(), kChargerOnlineKey);
  return vud::kErrNone;
}

vud::VudErr StepSensorBase::StartSampling() {
  // Set on every start because StepAlgorithm::Stop clears it, and before Start so that the first
  // event finds it.
  algorithm_.SetStepEventCallback(
      algorithm_type_, [this](StepAlgorithm::AlgorithmType type, const StepAlgorithm::Result& r) {
        OnStepSample(type, r);
      });
  algorithm_.SetBatchingCallback(algorithm_type_, [this](StepAlgorithm::AlgorithmType, bool on) {
    if (on) {
      StartBatch();
    } else {
      EndBatch();
    }
  });
  const vud::VudErr err = algorithm_.Start(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start StepCounter", static_cast<int>(err));
  }
  return err;
}

vud::VudErr StepSensorBase::StopSampling() {
  const vud::VudErr err = algorithm_.Stop(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop StepCounter", static_cast<int>(err));
  }
  return err;
}

void StepSensorBase::OnSettingsChange(vud::VudRegistryEvent* event) {
  if (event == nullptr || event->node() == nullptr) {
    PW_LOG_ERROR("fatal error: null node event detected");
    return;
  }
  HandleRegistryProperty(event->node(), event->prop_name());
}

// Serves both the first read in Init and later changes. Nulls and other properties are ignored,
// and a failed read keeps the flag as it was.
void StepSensorBase::HandleRegistryProperty(vud::VudRegistryNode* node, const char* name) {
  if (node == nullptr || name == nullptr || std::strcmp(name, kChargerOnlineKey) != 0) return;
  uint8_t value = 0;
  const vud::VudErr err = node->GetPropValue(kChargerOnlineKey, &value);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get charger_online, %d", static_cast<int>(err));
    return;
  }
  algorithm_.set_charger_online(value != 0);
}

void StepSensorBase::OnStepSample(StepAlgorithm::AlgorithmType type,
                                  const StepAlgorithm::Result& result) {
  float data[2] = {};
  uint32_t count = 1;
  switch (type) {
    case StepAlgorithm::kStepCounter: {
      const uint64_t steps = static_cast<uint64_t>(result.count);
      const uint32_t words[2] = {static_cast<uint32_t>(steps), static_cast<uint32_t>(steps >> 32)};
      // Copies the bits instead of converting to float, which holds every whole number exactly
      // only up to 2^24. A count of 4,294,967,301 becomes the words 5 and 1.
      std::memcpy(data, words, sizeof(words));
      count = 2;
      break;
    }
    case StepAlgorithm::kStepDetector:
      data[0] = 1.0f;
      break;
    case StepAlgorithm::kStepCadence:
      data[0] = result.value;
      break;
    default:
      PW_LOG_ERROR("Failed to get step result, %d", static_cast<int>(vud::kErrInvalidValue));
      return;
  }
  // The countdown runs over the events of all three types together, so events 1, 102 and 203 are
  // logged whichever type they belong to.
  if (events_until_log == 0) {
    PW_LOG_INFO("received %lld step events of type %d", static_cast<long long>(result.count),
                static_cast<int>(type));
    events_until_log = kLogReload;
  } else {
    --events_until_log;
  }
  // count agrees with the sensor's GetDataVectorSize: 2 for the counter, 1 for the detector and
  // the cadence.
  const vud::VudErr err = ProcessSampleEvent(
      data, count, static_cast<uint64_t>(result.timestamp_ns), vud::kVudSampleAccuracyHigh);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process step counter sample, %d", static_cast<int>(err));
  }
}

StepCounter::StepCounter(const vek::ml::ModelConfig& model, StepAlgorithm& algorithm)
    : StepSensorBase(kStepCounterName, kType, kFltMax, StepAlgorithm::kStepCounter, model,
                     algorithm) {}

// The range is 1.0f because OnStepSample reports no other value for this type.
StepDetector::StepDetector(const vek::ml::ModelConfig& model, StepAlgorithm& algorithm)
    : StepSensorBase(kStepDetectorName, kType, 1.0f, StepAlgorithm::kStepDetector, model,
                     algorithm) {}

StepCadence::StepCadence(const vek::ml::ModelConfig& model, StepAlgorithm& algorithm)
    : StepSensorBase(kStepCadenceName, kType, kFltMax, StepAlgorithm::kStepCadence, model,
                     algorithm) {}

vud::VudErr StepCadence::CreateOnChangeSampleReporter(
    refcount::reffed_ptr<vud::VudSampleReporter>* out) {
  // kAdoptRef takes over the new object's first reference instead of adding a second, which would
  // keep the reporter from ever being freed.
  out->reset(new (vud::kVudHeapMain) StepCadenceOnChangeReporter(), refcount::kAdoptRef);
  return *out ? vud::kErrNone : vud::kErrNoMem;
}

vud::VudErr StepCadenceOnChangeReporter::Init(vud::VudSensor* sensor, vud::VudServerReq* req) {
  vud::VudErr err = VudOnChangeSampleReporter::Init(sensor, req);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to init base class");
    return err;
  }
  // With a last sample the framework's on-change reporter already sends it
  // to the new client: one first sample, not two.
  if (sensor->last_injected_sample_valid() || sensor->last_sample_valid()) return vud::kErrNone;
  // This reference belongs to the queued work and keeps the reporter alive until it runs, even if
  // the client has gone by then.
  AddRef();
  const ReporterWork work{this};
  err = sensor->worker() != nullptr
            ? sensor->worker()->Enqueue(&StepCadenceOnChangeReporter::ProcessLastEventWorkFunc,
                                        static_cast<const void*>(&work), sizeof(work))
            : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    // No work will run to adopt the reference, so it is dropped here; Deinit then undoes the base
    // class's Init. A sensor without a worker ends up here too, with kErrInvalidState.
    Unref();
    PW_LOG_ERROR("Failed to report initial sample");
    Deinit();
  }
  return err;
}

void StepCadenceOnChangeReporter::ProcessLastEventWorkFunc(void* data) {
  const auto* work = static_cast<const ReporterWork*>(data);
  // Adopting adds no reference, so the one taken in Init is released on every return below.
  refcount::reffed_ptr<vud::VudSampleReporter> reporter = refcount::AdoptRef(work->reporter);
  vud::VudSensor* sensor = reporter->sensor();
  // The sensor or the client's channel may have gone between the queuing and this call.
  if (sensor == nullptr || !reporter->channel()) return;
  const uint32_t count = sensor->GetDataVectorSize();
  vud::VudSampleEventBatchNew* batch = nullptr;
  vud::VudErr err = vud::VudSensorMgr::SampleEventBatchAlloc(1, count, &batch);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to allocate a sample event batch with error %d", static_cast<int>(err));
    return;
  }
  // Init queued this work when there was no last sample, but one may have arrived since; it is
  // then sent in place of -1. An injected sample comes before a measured one.
  if (sensor->last_injected_sample_valid()) {
    batch->CopyEvent(0, sensor->last_injected_sample());
  } else if (sensor->last_sample_valid()) {
    batch->CopyEvent(0, sensor->last_sample());
  } else {
    float values[vud::kVudMaxFifoDataCount];
    for (uint32_t i = 0; i < count; ++i) values[i] = -1.0f;
    batch->CopyEvent(0, values, count, vud::VudGetCurrentTimeNs(), vud::kVudSampleAccuracyHigh);
  }
  batch->SetSampleEventCount(1);
  err = reporter->ProcessSampleEvents(batch);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to post sample event %d", static_cast<int>(err));
  // Reached whether or not the post succeeded, so the batch is freed in both cases.
  vud::VudSensorMgr::SampleEventBatchFree(batch);
}

}  // namespace vek::sensors::stepcounter
