#pragma once

// A stand-in of an auto-pause algorithm until the real ones land: calls are
// logged by slot, the step time-out is scripted, and decisions are reported
// when a test emits them.

#include "fitness_doubles/call_log.h"
#include "workout_algos/interfaces/autopause_algorithm.h"

namespace fitness::doubles {

class AutopauseDouble : public morvel::sensors::autopause::AutopauseAlgorithm {
 public:
  enum Slot : uint8_t {
    kReset,
    kAddStepCounterStepInfo,
    kAddActivityRecognitionResult,
    kAddGNSSSample,
    kGetStepTimeoutDurationNanos,
    kOnStepTimeout,
    kStartWorkout,
    kStopWorkout,
  };

  void Reset() override { log.Record(kReset); }
  void AddStepCounterStepInfo(int64_t timestamp_ns, float value) override {
    log.Record(kAddStepCounterStepInfo, double(timestamp_ns), value);
  }
  void AddActivityRecognitionResult(
      const tarvix::extensions::ActivityRecognitionResult& result) override {
    log.Record(kAddActivityRecognitionResult, double(result.timestamp_ns), result.activity);
  }
  void AddGNSSSample(int64_t timestamp_ns, int32_t latitude_e7, int32_t longitude_e7, float,
                     float speed, float, float, float) override {
    log.Record(kAddGNSSSample, double(timestamp_ns), latitude_e7, longitude_e7, speed);
  }
  int64_t GetStepTimeoutDurationNanos() const override { return step_timeout_ns; }
  void OnStepTimeout(int64_t now_ns) override { log.Record(kOnStepTimeout, double(now_ns)); }
  void StartWorkout(uint8_t mode, bool initial_pause) override {
    log.Record(kStartWorkout, mode, initial_pause);
  }
  void StopWorkout() override { log.Record(kStopWorkout); }
  void RegisterCallback(morvel::sensors::autopause::AutopauseListener* listener) override {
    listener_ = listener;
  }

  void Emit(int64_t timestamp_ns, uint8_t event) {
    if (listener_ != nullptr) listener_->OnAutopauseEvent(timestamp_ns, event);
  }

  int64_t step_timeout_ns = 3'000'000'000;
  CallLog log;

 private:
  morvel::sensors::autopause::AutopauseListener* listener_ = nullptr;
};

}  // namespace fitness::doubles
