// Turns accelerometer batches into step counts, step events and cadence. Each batch goes through
// OnAccelSample and SetAccelInput into the step wrapper, whose callbacks update results_ and reach
// a sensor through NotifyStepEvent. Activity and exercise events take a side path: a publisher
// listener queues a small struct, and the worker hands it to the wrapper as gating state. Init has
// to succeed before the first Start, since it sets the wrapper's callbacks and opens the
// accelerometer client.
#define PW_LOG_MODULE_NAME "Steps"

#include "vek/sensors/stepcounter/step_algorithm.h"

#include "morvel/sensors/stepdetection/step_gating.h"
#include "pw_log/log.h"

namespace vek::sensors::stepcounter {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// 32,768 Hz ticks to nanoseconds: ticks x 1,953,125 / 64, without overflow.
int64_t TicksToNs(uint64_t ticks) {
  // Splitting off whole groups of 64 ticks keeps the product small; ticks * 1,953,125 in one go
  // would pass 64 bits after about nine years of ticks. For 100 ticks this gives 1,953,125 + 36 *
  // 1,953,125 / 64 = 3,051,757 ns, rounded down.
  return static_cast<int64_t>((ticks / 64) * 1'953'125 + (ticks % 64) * 1'953'125 / 64);
}

// Queued by address and size and cast back in ActivityWork, so it holds plain data. The algorithm
// pointer owns nothing: the algorithm has to outlive the queued work.
struct ActivityEvent {
  StepAlgorithmMorvel* algorithm;
  uint32_t activity;
  uint64_t ticks;
};

struct ExerciseEvent {
  StepAlgorithmMorvel* algorithm;
  uint8_t exercise_type;
  uint8_t action;
};

}  // namespace

StepAlgorithm::StepAlgorithm()
    : accel_client_([this](imu::AccelClient::Iterator* it) { OnAccelSample(it); }) {}

vud::VudErr StepAlgorithm::Start(AlgorithmType type) {
  if (active_.none()) {
    ClientDefaultConfig config;
    // For StepAlgorithmMorvel this is 1,000,000,000 / 50 = 20,000,000 ns.
    config.sampling_period_ns = kNsPerSecond / GetRequestedSamplingRate();
    config.max_latency_ns = kAccelMaxLatencyNs;
    config.reporting_mode = vud::kVudReportingModeContinuous;
    const vud::VudErr err = accel_client_.Start(config);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start accel", static_cast<int>(err));
      return err;
    }
  }
  if (active_[type]) return vud::kErrNone;
  const vud::VudErr err = OnStart(type);
  if (err == vud::kErrNone) {
    active_[type] = true;
  } else if (active_.none()) {
    (void)accel_client_.Stop();  // nothing samples: the accelerometer goes too
  }
  return err;
}

vud::VudErr StepAlgorithm::Stop(AlgorithmType type) {
  if (!active_[type]) return vud::kErrNone;
  // Start does not bring the callback back, so a sensor has to set it again before its next Start.
  step_callbacks_[type] = nullptr;
  active_[type] = false;
  if (active_.any()) return vud::kErrNone;
  vud::VudErr err = accel_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop accel", static_cast<int>(err));
    return err;
  }
  // For StepAlgorithmMorvel this resets the wrapper but not results_, so the step count goes on
  // from its old value after the next Start.
  err = OnStop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop step algorithm", static_cast<int>(err));
  }
  return err;
}

// A failing sample drops the rest of its batch and skips Run, which otherwise follows once per
// batch.
void StepAlgorithm::OnAccelSample(imu::AccelClient::Iterator* it) {
  while (const imu::ThreeAxesSample* sample = it->GetNext()) {
    const vud::VudErr err = SetAccelInput(*sample);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to set accel sample, %d", static_cast<int>(err));
      return;
    }
  }
  const vud::VudErr err = Run();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to run the algorithm, %d", static_cast<int>(err));
}

void StepAlgorithm::NotifyStepEvent(AlgorithmType type, const Result& result) {
  // The callbacks set in Init update results_ whether or not the type is sampling; without a
  // listener the event ends here.
  if (step_callbacks_[type] != nullptr) step_callbacks_[type](type, result);
}

void StepAlgorithm::NotifyBatching(bool on) {
  for (int t = 0; t < kTypeCount; ++t) {
    if (batching_callbacks_[t] != nullptr)
      batching_callbacks_[t](static_cast<AlgorithmType>(t), on);
  }
}

// The publisher calls on its own queue: each event moves to the worker.
StepAlgorithmMorvel::StepAlgorithmMorvel()
    : activity_listener_([this](mf_services::event_publisher::LatencyEvent event) {
        const ActivityEvent work{this, event.recognized_activity, event.timestamp};
        if (worker_ == nullptr || worker_->Enqueue(&StepAlgorithmMorvel::ActivityWork, &work,
                                                   sizeof(work)) != vud::kErrNone) {
          PW_LOG_ERROR("AR event dropped");
        }
      }),
      exercise_listener_([this](mf_services::event_publisher::ExerciseTypeEvent event) {
        const ExerciseEvent work{this, event.exercise_type, event.workout_state};
        if (worker_ == nullptr || worker_->Enqueue(&StepAlgorithmMorvel::ExerciseWork, &work,
                                                   sizeof(work)) != vud::kErrNone) {
          PW_LOG_ERROR("Exercise type event dropped");
        }
      }) {}

StepAlgorithmMorvel& StepAlgorithmMorvel::Instance() {
  static StepAlgorithmMorvel algorithm;
  return algorithm;
}

// The three sensors call this on one shared instance: the first call does the work, and its worker
// is the one used. A failure leaves initialized_ false, so the next call goes through the set-up
// again.
vud::VudErr StepAlgorithmMorvel::Init(const vek::ml::ModelConfig& model, vud::VudWorker* worker) {
  if (initialized_) return vud::kErrNone;
  if (worker == nullptr) {
    PW_LOG_ERROR("null worker");
    return vud::kErrInvalidArg;
  }
  worker_ = worker;
  // An inference given through SetInference wins. The one made here lives in own_inference_, so
  // the pointer holds as long as this object does.
  if (inference_ == nullptr && ml_service_ != nullptr) {
    own_inference_.emplace(model, *ml_service_);
    inference_ = &*own_inference_;
  }
  wrapper_.spectral().classifier().inference().SetBlockingInference(inference_);
  wrapper_.SetStepReportingMode(morvel::sensors::StepReportingMode::kTimeDomainAndSpectral);
  reporting_mode_.Set(
      static_cast<uint32_t>(morvel::sensors::StepReportingMode::kTimeDomainAndSpectral));
  telemetry_version_.Set(static_cast<uint32_t>(morvel::sensors::kStepTelemetryVersion));

  wrapper_.SetStepCounterCallback([this](StepCounterStepInfo info) {
    Result& r = results_[kStepCounter];
    r.timestamp_ns = info.timestamp_ns;
    ++r.count;
    NotifyStepEvent(kStepCounter, r);
  });
  wrapper_.SetStepDetectorCallback([this](StepDetectorStepInfo info) {
    Result& r = results_[kStepDetector];
    r.timestamp_ns = info.timestamp_ns;
    NotifyStepEvent(kStepDetector, r);
  });
  wrapper_.SetCadenceCallback([this](StepCadencepInfo info) {
    Result& r = results_[kStepCadence];
    r.timestamp_ns = info.timestamp_ns;
    r.value = info.cadence_spm;
    NotifyStepEvent(kStepCadence, r);
  });
  wrapper_.SetBatchingCallback([this](int64_t, bool on) {
    NotifyBatching(on);
    PW_LOG_INFO("Batching: %s", on ? "START" : "END");
  });

  const vud::VudErr err = accel_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel client", static_cast<int>(err));
    return err;
  }
  for (Result& r : results_) r = Result{0, 0, -1.0f};

  // Comes after the last step that can fail, so a repeated Init does not register the listeners
  // twice, and an event finds worker_ already set.
  if (publisher_ != nullptr) {
    publisher_->RegisterLowLatency(activity_listener_);
    publisher_->RegisterExerciseType(exercise_listener_);
  }
  initialized_ = true;
  return vud::kErrNone;
}

vud::VudErr StepAlgorithmMorvel::OnStop() {
  wrapper_.Reset();
  return vud::kErrNone;
}

vud::VudErr StepAlgorithmMorvel::SetAccelInput(const imu::ThreeAxesSample& sample) {
  // Passed on with each sample, so a change of the charger flag takes effect at the next one.
  wrapper_.SetOnChargerState(charger_online());
  wrapper_.ProcessAccelSample(static_cast<int64_t>(sample.timestamp), sample.x, sample.y, sample.z);
  return vud::kErrNone;
}

void StepAlgorithmMorvel::HandleActivityRecognition(uint32_t activity, uint64_t ticks) {
  const int32_t c = static_cast<int32_t>(activity);
  wrapper_.HandleActivityRecognitionEvent(TicksToNs(ticks), morvel::sensors::ToGatingActivity(c));
  // Logs changes only; last_activity_ starts at -1, so the first ordinary activity counts as a
  // change.
  if (c != last_activity_) PW_LOG_INFO("AR event (%s)", morvel::sensors::GetActivityTypeName(c));
  last_activity_ = c;
}

// Action 0 starts a workout and 1 stops it; other values do nothing. A stop uses the type
// remembered at the start, not the one in its own event, and passes false for the gate whatever
// the lookup yields: after a start with type 4 it sends (false, false, name, 4).
void StepAlgorithmMorvel::HandleExerciseType(uint8_t exercise_type, uint8_t action) {
  bool gate = false;
  if (action == 0) {
    exercise_type_ = exercise_type;
    const char* name = morvel::sensors::ExerciseTypeToWorkoutGateState(exercise_type, gate);
    wrapper_.SetWorkoutActiveState(true, gate, name, exercise_type);
  } else if (action == 1) {
    const char* name = morvel::sensors::ExerciseTypeToWorkoutGateState(exercise_type_, gate);
    wrapper_.SetWorkoutActiveState(false, false, name, exercise_type_);
  }
}

void StepAlgorithmMorvel::ActivityWork(void* data) {
  const auto* e = static_cast<const ActivityEvent*>(data);
  e->algorithm->HandleActivityRecognition(e->activity, e->ticks);
}

void StepAlgorithmMorvel::ExerciseWork(void* data) {
  const auto* e = static_cast<const ExerciseEvent*>(data);
  e->algorithm->HandleExerciseType(e->exercise_type, e->action);
}

}  // namespace vek::sensors::stepcounter
