/*
 * Declares the layer between the sensor and the detection algorithm: gating calls and timestamped
 * samples go in through the wrapper, and events come out through one result callback. Two time
 * bases meet here, steady ticks for the telemetry and the minimum delay, and framework nanoseconds
 * for sample timestamps and the hourly and daily limits. The algorithm is held by reference and
 * the telemetry by plain pointer.
 */
#pragma once

// The misaligned-charger sensor's wrapper around the detection algorithm:
// starts and stops it with the sensor's gating, drops duplicate events,
// holds an alert back while a session, minimum-delay, hourly (10) or daily
// (20) limit applies and replays it once the limit allows; and the
// telemetry of alerts and of how long after an alert the charger came
// online. Everything runs on the sensor's worker.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "zandrel/algorithms/misaligned_charger_detection/algos/mcd_algo.h"

namespace vek::sensors::mcd {

using zandrel::algorithms::misaligned_charger_detection::algos::McdAlgoBase;
using zandrel::algorithms::misaligned_charger_detection::algos::MisalignedChargerEvent;

// Steady-clock time in ticks of 1/32768 s.
inline constexpr uint64_t kSteadyTicksPerSecond = 32768;

class MisalignedChargerDetectionTelemetry {
 public:
  struct Atom {
    uint32_t detected = 0;
    uint32_t shown = 0;
    uint32_t b0_2 = 0;
    uint32_t b2_30 = 0;
    uint32_t b30_60 = 0;
    uint32_t b60_300 = 0;
    uint32_t b300 = 0;
  };
  struct Sink {
    pw::Function<uint64_t()> clock;  // steady ticks
    pw::Function<void(const Atom&)> atom;
  };
  static constexpr size_t kShownTimes = 10;

  explicit MisalignedChargerDetectionTelemetry(Sink sink) : sink_(std::move(sink)) {}

  void OnEventDetected() { ++atom_.detected; }
  void OnEventShownToUser();
  void OnChargerOnline();
  void Flush();
  static void LogAtom(const Atom& atom);
  const Atom& atom() const { return atom_; }

 private:
  void Bucket(uint64_t delta_ticks);
  void MoveOld(uint64_t now);
  // With an empty clock function the time reads as 0, so an interval taken between two such reads
  // is 0 as well.
  uint64_t Now() { return sink_.clock ? sink_.clock() : 0; }

  Atom atom_;
  // The storage is fixed at 10 entries, so a further time needs an old one removed or overwritten
  // first.
  pw::InlineDeque<uint64_t, kShownTimes> shown_times_;
  Sink sink_;
};

class MisalignedChargerDetectionWrapper {
 public:
  struct Config {
    std::optional<uint32_t> max_events_per_session;
    // Given in ticks while next_event_ns_ is in nanoseconds, so the two need a conversion before
    // they are combined: 32768 ticks are 1,000,000,000 ns.
    std::optional<uint64_t> min_delay_ticks;
    bool hourly_limit_enabled = false;
    bool daily_limit_enabled = false;
    // Null by default, so a wrapper can be configured without telemetry.
    MisalignedChargerDetectionTelemetry* telemetry = nullptr;
  };
  using ResultCallback = pw::Function<void(uint64_t timestamp_ns, MisalignedChargerEvent)>;
  using Clock = pw::Function<uint64_t()>;  // framework ns
  static constexpr size_t kHourEvents = 10;
  static constexpr size_t kDayEvents = 20;
  static constexpr uint64_t kHourNs = 3'600'000'000'000ull;
  static constexpr uint64_t kDayNs = 86'400'000'000'000ull;

  MisalignedChargerDetectionWrapper(McdAlgoBase& algo, const Config& config,
                                    ResultCallback callback, Clock clock);

  void Start();
  void Stop();
  bool started() const { return started_; }
  void SetDebugMode(bool mode);
  void SetHapticsActive(bool active) { algo_.SetHapticsActive(active); }
  void OnMagBiasChanged();
  void ProcessAccelerationSample(uint64_t timestamp_ns, float x, float y, float z);
  void ProcessLinearAccelerationSample(uint64_t timestamp_ns, float x, float y, float z);
  void ProcessMagnetometerSample(uint64_t timestamp_ns, float x, float y, float z);
  void OnMisalignedChargerEventCallback(uint64_t timestamp_ns, MisalignedChargerEvent event);
  void HandlePendingEvent(uint64_t timestamp_ns);
  bool CheckHourLimitAndUpdateState(uint64_t timestamp_ns);
  bool CheckDayLimitAndUpdateState(uint64_t timestamp_ns);

  bool event_pending() const { return event_pending_; }
  uint32_t session_events() const { return session_events_; }
  McdAlgoBase& algo() { return algo_; }

 private:
  // A template because the capacity is part of the deque's type, 10 entries for the hour and 20
  // for the day. The times, the blocked-until value and the period passed in must all belong to
  // the same limit.
  template <size_t N>
  bool CheckLimit(pw::InlineDeque<uint64_t, N>& times, std::optional<uint64_t>& blocked_until,
                  uint64_t period_ns, uint64_t t);
  template <size_t N>
  void Record(pw::InlineDeque<uint64_t, N>& times, std::optional<uint64_t>& blocked_until,
              uint64_t period_ns, uint64_t t);

  bool started_ = false;
  bool debug_ = false;
  uint32_t session_events_ = 0;
  bool event_pending_ = false;
  std::optional<uint64_t> next_event_ns_;
  std::optional<uint64_t> hour_blocked_until_;
  std::optional<uint64_t> day_blocked_until_;
  bool logged_session_ = false;
  bool logged_delay_ = false;
  bool logged_hour_ = false;
  bool logged_day_ = false;
  uint32_t accel_drops_ = 0;
  uint32_t mag_drops_ = 0;
  // Being a reference, it requires the algorithm object to outlive the wrapper, and it also rules
  // out assigning one wrapper to another.
  McdAlgoBase& algo_;
  Config config_;
  ResultCallback callback_;
  Clock clock_;
  std::optional<MisalignedChargerEvent> last_published_;
  pw::InlineDeque<uint64_t, kHourEvents> hour_times_;
  pw::InlineDeque<uint64_t, kDayEvents> day_times_;
};

}  // namespace vek::sensors::mcd
