#pragma once

// The sleep nanoapp: classifies the wearer's sleep every 30 seconds from the
// wrist accelerometer and publishes each classification (event 0x8400) to
// the registered nanoapps that subscribed (0x8100 / 0x8101). It processes
// only while somebody listens and the watch is worn; every (re)start opens a
// 20-minute period in which classifications are published as Unreliable.
// A simulator publishes scripted classifications for testing subscribers;
// bucket counts are logged as telemetry every hour. Event thread only.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chre/util/fixed_size_vector.h"
#include "nanoapps/common/accepted_nanoapps.h"
#include "nanoapps/common/subscription_manager.h"
#include "sleep/ppg_handler.h"
#include "sleep/sleep_pipeline.h"
#include "sleep/sleep_types.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::sleep_nanoapp {

using tarvix::algorithms::sleep::SleepAlgorithm;

inline constexpr uint64_t kSleepAppId = vek::nanoapp_ids::kSleep;
inline constexpr uint64_t kBedtimeModeAppId = vek::nanoapp_ids::kAutoBedtimeMode;
inline constexpr uint64_t kBreathingAfeControlAppId = vek::nanoapp_ids::kBqmAfeControl;
inline constexpr uint16_t kEventSubscribe = 0x8100;
inline constexpr uint16_t kEventUnsubscribe = 0x8101;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;

struct ModelInputConfig {
  bool accel;
  bool ppg;
};

// Overrides of the processing rule by the developer utility.
enum ProcessingToggle : uint8_t { kNoOverride = 0, kForceOn = 1, kForceOff = 2 };

class SleepTelemetryLogger {
 public:
  struct Record {
    int32_t group_id, unreliable, low, medium, high;
  };
  static constexpr size_t kNumRecords = 8;

  SleepTelemetryLogger();
  void Update(const SemanticGroupData& data);
  // Logs the eight records and zeroes the counts.
  void LogAndReset();
  const Record& record(size_t i) const { return records_[i]; }
  uint32_t atoms_logged() const { return atoms_logged_; }

 private:
  Record records_[kNumRecords];
  uint32_t atoms_logged_ = 0;
};

class OutputSimulator {
 public:
  using Output = void (*)(void* context, const SemanticGroupData&);
  OutputSimulator(Output output, void* context) : output_(output), context_(context) {}

  bool IsActive() const { return timer_id_ != kIdle; }
  void StartSimulationWithDuration(size_t minutes, uint8_t mask);
  void Halt();
  // The periodic tick; false for a timer that is not the simulator's.
  bool HandleTimer(const void* cookie);

 private:
  static constexpr uint32_t kIdle = 0xFFFFFFFF;
  Output output_;
  void* context_;
  uint32_t timer_id_ = kIdle;
  size_t remaining_ = 0;
  uint8_t mask_ = 0;
};

class SleepNanoappManager {
 public:
  static constexpr uint32_t kNoTimer = 0xFFFFFFFF;
  static constexpr uint64_t kOffwristDebounceNs = 30'000'000'000ull;
  static constexpr uint64_t kUnreliableNs = 20ull * 60 * 1'000'000'000ull;
  static constexpr uint64_t kTelemetryNs = 3600ull * 1'000'000'000ull;

  SleepNanoappManager(tarvix::algorithms::sleep::SleepPreprocessorInterface& preprocessor,
                      tarvix::algorithms::sleep::ModelWrapperInterface& model,
                      tarvix::algorithms::sleep::SleepPostprocessorInterface& postprocessor,
                      ModelInputConfig config, ppg_handler::PpgHandlerInterface* ppg = nullptr);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  bool ShouldProcess() const;
  bool processing_sensors_on() const { return accel_on_; }
  bool offwrist() const { return offwrist_; }
  bool fully_offwrist() const { return fully_offwrist_; }
  bool has_subscribers() const { return has_subscribers_; }
  bool unreliable_timer_running() const { return unreliable_timer_ != kNoTimer; }
  uint32_t restarts() const { return restarts_; }
  SleepAlgorithm& algorithm() { return algorithm_; }
  OutputSimulator& simulator() { return simulator_; }
  SleepTelemetryLogger& telemetry() { return telemetry_; }
  void SetOverride(ProcessingToggle toggle);
  void EndOverride();

 private:
  static void OnSimulatedOutput(void* context, const SemanticGroupData& data);
  static void OnPpgReady(void* context, uint64_t timestamp_ns, float led, float controller);
  void OnNanoappOutputReady(const SemanticGroupData& data);
  void Publish(const SemanticGroupData& data, const char* kind);
  void HandleNanoappUtilityEvent(const void* bytes, uint32_t size);
  void HandleTimerEvent(const void* cookie);
  void HandleLLOBData(const void* data);
  void HandleAccelerometerData(const void* data);
  void HandleNanoappStopEvent(const void* data);
  void HandleRegistration(uint32_t sender, bool subscribe);
  bool MatchesCachedNanoappId(uint32_t sender);
  void RestartProcessing(const char* trigger);
  void TurnOffProcessing(const char* reason);
  void ApplyChange(bool before, const char* why);

  ModelInputConfig config_;
  ppg_handler::PpgHandlerInterface* ppg_;
  SleepAlgorithm algorithm_;
  ProcessingToggle override_ = kNoOverride;
  bool has_subscribers_ = false;
  bool offwrist_ = true;
  bool fully_offwrist_ = true;
  std::optional<uint32_t> accel_handle_;
  std::optional<uint32_t> llob_handle_;
  bool accel_on_ = false;
  uint32_t offwrist_timer_ = kNoTimer;
  uint32_t unreliable_timer_ = kNoTimer;
  uint32_t telemetry_timer_ = kNoTimer;
  uint32_t restarts_ = 0;
  chre::common::AcceptedNanoapps<2> registered_;
  chre::common::SubscriptionManager<1> subscriptions_{{kEventSleepClassification}};
  OutputSimulator simulator_;
  SleepTelemetryLogger telemetry_;
};

}  // namespace chre::sleep_nanoapp
