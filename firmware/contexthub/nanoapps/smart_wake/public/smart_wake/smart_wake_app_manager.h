#pragma once

// The smart wake nanoapp: a host request starts an alarm window; while it
// runs the nanoapp feeds the smart wake algorithm with heart rate (once a
// second), steps, the off-body sensor and the wellness library's sleep data,
// and when the algorithm triggers it sends the alarm's id back to the
// requesting host endpoint and stops. Event thread only.

#include <cstddef>
#include <cstdint>

#include "pw_status/status.h"
#include "smart_wake/smart_wake_algorithm.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::smart_wake {

using tarvix::algorithms::smart_wake::SmartWakeAlgorithm;
using tarvix::algorithms::smart_wake::TriggerMessage;

inline constexpr uint64_t kSmartWakeAppId = vek::nanoapp_ids::kSmartWake;
inline constexpr uint64_t kWellnessAppId = vek::nanoapp_ids::kWellness;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;
inline constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
inline constexpr size_t kAlarmIdSize = 16;

struct TelemetryData {
  int64_t usage_seconds = 0;
  int64_t errors[4] = {};
};

class TelemetryTracker {
 public:
  enum Error { kSubscribe = 0, kUnsubscribeSteps = 1, kUndecodable = 2, kNoAlarmId = 3 };
  void CountError(Error error) { ++data_.errors[error]; }
  void SetUsage(int64_t seconds) { data_.usage_seconds = seconds; }
  // Logs the usage and error atoms and zeroes the data.
  void Flush();
  const TelemetryData& data() const { return data_; }
  const TelemetryData& last_flushed() const { return last_flushed_; }

 private:
  TelemetryData data_;
  TelemetryData last_flushed_;
};

class AppManager {
 public:
  static constexpr uint32_t kNoTimer = 0xFFFFFFFF;
  static constexpr int64_t kMaxStartOffsetS = 1800;
  static constexpr uint64_t kWarmUpNs = 600'000'000'000ull;
  static constexpr uint64_t kLatestAlarmNs = 2400'000'000'000ull;

  explicit AppManager(SmartWakeAlgorithm& algorithm) : algorithm_(algorithm) {}

  void Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  // The host's alarm request; status 13 when it is refused.
  pw::Status HandleMessageFromHost(const void* data);
  bool StartAlarmProcessing(uint64_t start_ns, bool keep_buffers);
  void StopAlarmProcessing();
  // Starts a window ending `time_until_alarm_ns` from now (at once when that
  // is closer than a whole window).
  void ScheduleAlarm(int64_t time_until_alarm_ns);

  bool processing() const { return processing_; }
  bool alarm_id_registered() const { return alarm_id_registered_; }
  uint16_t host_endpoint() const { return host_endpoint_; }
  const TelemetryTracker& telemetry() const { return telemetry_; }
  pw::Status last_status() const { return last_status_; }

 private:
  void AlgorithmOutputCallback(uint64_t timestamp_ns, const TriggerMessage& message);
  void SendAlarmTriggerToCaller();
  void HandleUtilityCommand(const void* bytes, size_t size);
  bool SubscribeToAlgoInputs();
  void UnsubscribeFromAlgoInputs();
  void HandleTimer(const void* cookie);
  void HandleHeartRate(const void* data);
  void HandleSteps(const void* data);
  void HandleLlob(const void* data);
  void HandleWellness(uint32_t sender, uint16_t type, const void* data);
  bool ArmHeartRateTimer();

  SmartWakeAlgorithm& algorithm_;
  bool processing_ = false;
  uint32_t llob_handle_ = 0;
  uint32_t heart_rate_handle_ = 0;
  uint32_t steps_handle_ = 0;
  bool steps_found_ = false;
  uint16_t host_endpoint_ = kUnspecifiedEndpoint;
  uint8_t alarm_id_[kAlarmIdSize] = {};
  size_t alarm_id_size_ = 0;
  bool alarm_id_registered_ = false;
  uint32_t heart_rate_timer_ = kNoTimer;
  float latest_heart_rate_ = 0;
  uint32_t test_timer_ = kNoTimer;
  uint64_t alarm_start_ns_ = 0;
  TelemetryTracker telemetry_;
  pw::Status last_status_;
};

}  // namespace chre::smart_wake
