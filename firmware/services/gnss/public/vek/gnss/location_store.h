#pragma once

// The location store pairs what the local and the offload engine report for
// the same UTC second and judges, from the oldest seconds it holds, whether
// the offload stream can stand in for the local one. Beside it: running
// statistics of one quantity (LocationTelemetry), the arrival jitter of one
// event stream (TimingStats) and the log of one location event.
//
// No locking inside: the location service calls every operation on its own
// thread under its store lock. Fixed capacity (5 seconds, 7 records), no
// allocation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "chre/gnss.h"
#include "pw_containers/inline_deque.h"
#include "vek/chrono/steady_clock.h"
#include "vek/gnss/offload_config.h"

namespace vek::gnss {

using ClockFunction = chrono::SteadyClock::time_point (*)();

// Mean, deviation, minimum and maximum of one quantity (Welford). A minimum
// or maximum of 0 counts as unset.
struct LocationTelemetry {
  void Update(float value);
  // The sample standard deviation; 0 below two values.
  float GetVariance() const;

  uint32_t count = 0;
  float mean = 0.0f;
  float m2 = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;

  // The record handed to the location-service telemetry atom.
  struct Stats {
    int32_t total_time_ms = 0;
    int32_t local_time_ms = 0;
    int32_t offload_time_ms = 0;
    float offload_percentage = 0.0f;
    int32_t transitions_to_offload = 0;
    int32_t transitions_to_local = 0;
    float mean_local_cn0 = 0.0f;
    float mean_offload_cn0 = 0.0f;
    float mean_local_accuracy = 0.0f;
    float mean_horizontal_distance = 0.0f;
    float max_horizontal_distance = 0.0f;
    int32_t reserved_1 = 0;
    int32_t mean_latency_ms = 0;
    int32_t mean_offload_jitter_ms = 0;
    int32_t reserved_2 = 0;
    int32_t no_stream_count = 0;
    int32_t reserved_3 = 0;
    int32_t evaluation_failures = 0;
  };
};

// Arrival jitter of one event stream: the gap between two arrivals less the
// gap between their event times.
class TimingStats {
 public:
  TimingStats(ClockFunction clock, std::string_view name) : clock_(clock), name_(name) {}

  // `event_time_ms`: the event's time, ms since the Unix epoch.
  void OnLocationData(int64_t event_time_ms);
  // The count is kept.
  void Reset();
  // The last arrival in steady ticks, 0 when none.
  int64_t event_time_last() const;

  uint32_t sample_count() const { return sample_count_; }
  int64_t last_jitter_ms() const { return last_jitter_ms_; }
  int64_t max_jitter_ms() const { return max_jitter_ms_; }
  int64_t min_jitter_ms() const { return min_jitter_ms_; }

 private:
  uint32_t sample_count_ = 0;
  ClockFunction clock_;
  std::string_view name_;
  int64_t max_jitter_ms_ = INT64_MIN;
  int64_t min_jitter_ms_ = INT64_MAX;
  int64_t last_jitter_ms_ = 0;
  std::optional<chrono::SteadyClock::time_point> last_arrival_;
  int64_t last_event_time_ms_ = 0;
};

// Logs one location event (never its latitude or longitude).
void DumpLocationEvent(const chreGnssLocationEvent& event, const char* label);

class LocationStore {
 public:
  static constexpr size_t kCapacity = 5;
  static constexpr uint32_t kCriteria = 8;
  static constexpr uint32_t kAllCriteria = 0xFF;

  enum EventFlags : uint8_t {
    kLocalLocation = 8,
    kLocalMeasurement = 4,
    kOffloadLocation = 2,
    kOffloadMeasurement = 1,
    kComplete = 15,
  };

  enum class EvaluationType : uint8_t { kStart = 0, kContinuation = 1 };

  // What one engine reported for a second.
  struct EngineSample {
    int64_t jitter_ms = 0;
    int32_t latitude_e7 = 0;
    int32_t longitude_e7 = 0;
    float accuracy_m = 0.0f;
    float altitude_m = 0.0f;
    float cn0_dbhz = 0.0f;
    int64_t arrival = 0;  // steady ticks
  };

  struct LocationStoreEntry {
    int64_t utc_second = 0;
    uint8_t flags = 0;
    EngineSample local;
    EngineSample offload;
    float horizontal_distance_m = 0.0f;
    float altitude_delta_m = 0.0f;  // offload - local
    float cn0_delta_dbhz = 0.0f;    // offload - local
    int64_t latency_ms = 0;         // offload arrival - local arrival
  };

  explicit LocationStore(const GnssOffloadConfig& config) : config_(config) {}

  void UpdateLocalLocation(int64_t utc_second, const chreGnssLocationEvent& event,
                           const TimingStats& timing);
  void UpdateOffloadLocation(int64_t utc_second, const chreGnssLocationEvent& event,
                             const TimingStats& timing);
  void UpdateLocalMeasurement(int64_t utc_second, float cn0_dbhz);
  void UpdateOffloadMeasurement(int64_t utc_second, float cn0_dbhz);

  // True when all eight criteria hold over the oldest N entries.
  bool Evaluate(EvaluationType type);
  void Dump() const;
  // Empties the entries and the records; the last statuses are kept.
  void Reset();
  static void PrintTelemetry(const LocationTelemetry& record, const char* label);

  uint32_t last_start_status() const { return last_start_status_; }
  uint32_t last_continuation_status() const { return last_continuation_status_; }
  // The status of the last evaluation, whether or not it was logged.
  uint32_t last_status() const { return last_status_; }
  const pw::InlineDeque<LocationStoreEntry, kCapacity>& entries() const { return entries_; }

  const LocationTelemetry& local_cn0() const { return local_cn0_; }
  const LocationTelemetry& offload_cn0() const { return offload_cn0_; }
  const LocationTelemetry& local_accuracy() const { return local_accuracy_; }
  const LocationTelemetry& offload_accuracy() const { return offload_accuracy_; }
  const LocationTelemetry& horizontal_distance() const { return horizontal_distance_; }
  const LocationTelemetry& offload_jitter() const { return offload_jitter_; }
  const LocationTelemetry& latency() const { return latency_; }

 private:
  LocationStoreEntry& EntryLookup(int64_t utc_second);
  void UpdateDerivedValues(LocationStoreEntry& entry);
  uint32_t CriteriaStatus(EvaluationType type) const;

  uint32_t last_start_status_ = 0;
  uint32_t last_continuation_status_ = 0;
  uint32_t last_status_ = 0;
  GnssOffloadConfig config_;
  LocationTelemetry local_cn0_;
  LocationTelemetry offload_cn0_;
  LocationTelemetry local_accuracy_;
  LocationTelemetry offload_accuracy_;
  LocationTelemetry horizontal_distance_;
  LocationTelemetry offload_jitter_;
  LocationTelemetry latency_;
  pw::InlineDeque<LocationStoreEntry, kCapacity> entries_;
};

}  // namespace vek::gnss
