/*
 * Input calls on the algorithm double turn into entries in its public log, and nothing is computed
 * from them. Output leaves only through Emit, which passes the data it is given straight to the
 * registered listener, so registration has to come before the first Emit. The telemetry double
 * works apart from this and shares no state with the algorithm: it keeps the latest report and a
 * running count for a test to read.
 */
#pragma once

// A stand-in of the running-dynamics algorithm and its telemetry atom until
// the real ones land: calls are logged by slot; outputs are reported when a
// test emits them.

#include "fitness_doubles/call_log.h"
#include "workout_algos/interfaces/running_dynamics_algorithm.h"

namespace fitness::doubles {

class RunningDynamicsDouble
    : public morvel::sensors::advanced_running_dynamics::AdvancedRunningDynamicsAlgorithm {
 public:
  // Values run from 0 to 8 without a gap, then jump to 11 for kOnInferenceResult; 9 and 10 name no
  // slot. A new entry added before the last one takes 9 and leaves 11 unchanged.
  enum Slot : uint8_t {
    kHandleStartWorkout,
    kHandleStopWorkout,
    kHandlePauseWorkout,
    kHandleResumeWorkout,
    kAddAccelerometerSample,
    kAddGyroscopeSample,
    kAddStepLengthSample,
    kSetCadenceAvailable,
    kAddCadenceSample,
    kOnInferenceResult = 11,
  };

  void HandleStartWorkout(uint64_t now_ns) override {
    log.Record(kHandleStartWorkout, double(now_ns));
  }
  void HandleStopWorkout(uint64_t now_ns) override {
    log.Record(kHandleStopWorkout, double(now_ns));
  }
  void HandlePauseWorkout(uint64_t now_ns) override {
    log.Record(kHandlePauseWorkout, double(now_ns));
  }
  void HandleResumeWorkout(uint64_t now_ns) override {
    log.Record(kHandleResumeWorkout, double(now_ns));
  }
  void AddAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z) override {
    log.Record(kAddAccelerometerSample, double(timestamp_ns), x, y, z);
  }
  void AddGyroscopeSample(uint64_t timestamp_ns, float x, float y, float z) override {
    log.Record(kAddGyroscopeSample, double(timestamp_ns), x, y, z);
  }
  void AddStepLengthSample(uint64_t timestamp_ns, float length_m) override {
    log.Record(kAddStepLengthSample, double(timestamp_ns), length_m);
  }
  void SetCadenceAvailable(bool available) override { log.Record(kSetCadenceAvailable, available); }
  void AddCadenceSample(uint64_t timestamp_ns, float cadence) override {
    log.Record(kAddCadenceSample, double(timestamp_ns), cadence);
  }
  void RegisterOutputCallback(
      morvel::sensors::advanced_running_dynamics::RunningDynamicsListener* listener) override {
    // Registration leaves no log entry. A later call replaces the earlier listener, and passing
    // null turns Emit into a no-op.
    listener_ = listener;
  }
  void OnInferenceResult(const void*) override { log.Record(kOnInferenceResult); }

  void Emit(const morvel::sensors::advanced_running_dynamics::AdvancedRunningDynamicsData& data) {
    // The call is synchronous, so the listener has finished with the data when Emit returns.
    // Without a listener the data is dropped, not held for a later one.
    if (listener_ != nullptr) listener_->OnAdvancedRunningDynamicsDataEvent(data);
  }

  CallLog log;

 private:
  morvel::sensors::advanced_running_dynamics::RunningDynamicsListener* listener_ = nullptr;
};

class RunningTelemetryDouble
    : public morvel::sensors::advanced_running_dynamics::RunningTelemetrySink {
 public:
  void LogAdvancedRunningOutputsReported(
      const morvel::sensors::advanced_running_dynamics::RunningOutputsReport& report) override {
    // Copied by value, so a test can read the report after the call has ended. Each report
    // overwrites the one before; after three calls, reports is 3 and last holds the third.
    last = report;
    ++reports;
  }
  morvel::sensors::advanced_running_dynamics::RunningOutputsReport last{};
  size_t reports = 0;
};

}  // namespace fitness::doubles
