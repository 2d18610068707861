#pragma once

// The gates in front of the low-SpO2 PPG: the wearer is still
// (accelerometer), the pressure is plausible and steady (barometer) and the
// wearer has slept more than 30 of the last 150 minutes (the breathing AFE
// control nanoapp's state). Each reports a change through GatingCallback
// and keeps the histories and statistics the reports carry.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "chre/sensor.h"
#include "chre/util/array_queue.h"
#include "nanoapps/common/sliding_window_ptp.h"
#include "tirrak/checks.h"
#include "tirrak/quality_stats.h"
#include "tirrak/types.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::tirrak {

enum class GatingUpdateType : uint8_t { kSleep = 1, kAccelerometer = 2, kBarometer = 3 };

class GatingCallback {
 public:
  virtual ~GatingCallback() = default;
  virtual void GatingUpdateCallback(GatingUpdateType type) = 0;
};

// Sensor data events (data event base + sensor type).
inline constexpr uint16_t kAccelDataEvent = 0x0101, kPressureDataEvent = 0x010A;
inline constexpr uint64_t kBreathingAfeControlAppId = vek::nanoapp_ids::kBqmAfeControl;
inline constexpr uint16_t kAfeStateEvent = 0x8300;
inline constexpr uint16_t kSubscribeEvent = 0x8100, kUnsubscribeEvent = 0x8101;

class AccelManager {
 public:
  static constexpr uint64_t kWindowNs = 2'560'000'000ull;
  static constexpr uint64_t kMinDeltaNs = 28'571'428, kMaxDeltaNs = 66'666'666;
  static constexpr float kStillPtpG = 0.3f;
  static constexpr uint32_t kStatsCount = 3;

  AccelManager(GatingCallback& gating, MotionCheck& motion) : gating_(gating), motion_(motion) {}
  // Consumes accelerometer data only.
  bool HandleEvent(uint16_t type, const void* data, uint64_t now_ns);
  void HandleAccelData(const float (&xyz)[3], uint64_t t_ns);
  bool IsReceivingData(uint64_t now_ns) const;
  void Reset();
  // sampling rate, absolute value, PTP.
  QualityCheckStats* const* GetQualityCheckStats() { return stats_list_; }
  void ResetQualityCheckStats(uint64_t now_ns);
  // The gate's durations with the running one appended (which restarts).
  const DurationHistory& GetAccelGatingHistory(uint64_t now_ns);
  void ResetGatingHistory() { gate_history_.Clear(); }
  bool gate_sent() const { return gate_sent_; }
  const chre::ArrayQueue<float, kAccelHistorySize>& history() const { return history_; }
  const QualityCheckStats& sampling_rate_stats() const { return sampling_rate_; }
  void HandleDebugDump() const;

 private:
  void SendGatingUpdate(uint64_t t_ns, float ptp, bool output);

  GatingCallback& gating_;
  MotionCheck& motion_;
  SlidingWindowPtp<1> filtered_[3], raw_[3];
  bool window_failed_ = false;
  uint64_t window_start_ = 0;
  bool window_open_ = false;
  std::optional<std::array<float, 3>> previous_raw_, previous_filtered_;
  GatingDebouncer debouncer_;
  bool gate_sent_ = false;
  float gate_ptp_ = 0;
  uint64_t gate_time_ = 0;
  bool gate_ever_sent_ = false;
  std::optional<uint64_t> last_accepted_;
  QualityCheckStats sampling_rate_, absolute_value_, ptp_;
  QualityCheckStats* stats_list_[kStatsCount] = {&sampling_rate_, &absolute_value_, &ptp_};
  DurationHistory gate_history_;
  chre::ArrayQueue<float, kAccelHistorySize> history_;
  std::optional<uint64_t> history_bucket_;
};

class BarometerManager {
 public:
  static constexpr uint64_t kMinDeltaNs = 50'000'000, kMaxDeltaNs = 2'000'000'000;
  static constexpr uint64_t kReopenHoldNs = 1'536'000'000;
  static constexpr uint32_t kStatsCount = 3;

  explicit BarometerManager(GatingCallback& gating) : gating_(gating) {}
  bool HandleEvent(uint16_t type, const void* data);
  // `host_offset_ns` is the runtime's estimate of host minus boot time.
  void HandleBarometerData(float hpa, uint64_t t_ns, int64_t host_offset_ns);
  void Reset();
  // sampling rate, delta, above threshold.
  QualityCheckStats* const* GetQualityCheckStats() { return stats_list_; }
  void ResetQualityCheckStats(uint64_t now_ns);
  bool gate_sent() const { return gate_sent_; }
  std::optional<std::pair<float, uint64_t>> GetLastBarometerSample() const;
  const chre::ArrayQueue<float, kBarometerHistorySize>& history() const { return history_; }
  uint64_t history_host_time() const { return history_host_time_; }
  void HandleDebugDump() const;

  float min_pressure_hpa = 747.0f;
  float max_delta_hpa = 224.0f;

 private:
  bool CanSendAnotherCallbackUpdate(bool ok, uint64_t t_ns);

  GatingCallback& gating_;
  std::optional<float> filtered_;
  uint64_t filtered_time_ = 0;
  chre::ArrayQueue<float, kBarometerHistorySize> history_;
  uint64_t history_host_time_ = 0;
  chre::ArrayQueue<std::pair<float, float>, 24> buckets_;
  uint64_t bucket_start_ = 0;
  QualityCheckStats sampling_rate_, delta_, above_threshold_;
  QualityCheckStats* stats_list_[kStatsCount] = {&sampling_rate_, &delta_, &above_threshold_};
  bool gate_sent_ = false;
  std::optional<uint64_t> last_send_;
};

class SleepManager {
 public:
  static constexpr uint64_t kSecondNs = 1'000'000'000ull;
  static constexpr uint64_t kLookbackNs = 9000 * kSecondNs;
  static constexpr uint64_t kAsleepNs = 1800 * kSecondNs;
  static constexpr uint64_t kNever = ~0ull;

  class Clock {
   public:
    virtual ~Clock() = default;
    virtual uint64_t Now() = 0;
  };
  SleepManager(GatingCallback& gating, Clock& clock) : gating_(gating), clock_(clock) {}

  // `afe_instance` is the AFE control nanoapp's instance (empty when not
  // loaded); only its state event is consumed.
  bool HandleEvent(uint32_t sender, uint16_t type, const void* data,
                   std::optional<uint32_t> afe_instance);
  void HandleNewApneaAfeState(uint8_t state);
  void MaybeUpdateGate(bool force);
  uint64_t ComputeCurrentAsleepTimeNs(uint64_t now_ns);
  void SubscribeToApneaAfeState();
  void UnsubscribeFromApneaAfeState();
  uint64_t GetLastSleepStateChangeTimeNs() const;
  bool gate() const { return gate_; }
  uint8_t state() const { return state_; }
  const SleepChangeHistory& changes() const { return changes_; }

 private:
  void ResetState();

  GatingCallback& gating_;
  Clock& clock_;
  SleepChangeHistory changes_;
  uint8_t state_ = 0;
  bool gate_ = true;
  uint64_t next_evaluation_ = kNever;
};

}  // namespace chre::tirrak
