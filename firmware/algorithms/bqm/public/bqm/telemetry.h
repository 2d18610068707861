#pragma once

// What a breathing-quality session counted: the four telemetry atoms
// (error events, signal quality, inference durations, active durations),
// and the debug event logger that keeps the last 200 error events and turns
// the per-inference and per-second metrics into those counts. Both outlive
// the algorithm's resets; the nanoapp flushes, prints and resets them.
// Plain objects on the algorithm's thread; nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "bqm/bqm_types.h"
#include "bqm/masks.h"
#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"

namespace tarvix::device::algorithms::bqm {

enum class BqmSignalQualityEventType : uint8_t {
  kGoodR2SignalQualitySeconds = 0,
  kBadR2SignalQualitySeconds,
  kTotalMinutes,
  kNumBadSignalQualityMinutesPoorR2,
  kNumBadSignalQualityMinutesTxJump,
};
enum class BqmInferenceDurationMetricType : uint8_t {
  kInferenceCount = 0,
  kInferenceLatencyGreaterThan1sCount,
  kInferenceLatencyGreaterThan3sCount,
  kInferenceLatencyGreaterThan5sCount,
  kAverageInferenceDurationNs,
};
enum class BqmActiveDurationMetricType : uint8_t {
  kBqmActiveDurationSeconds = 0,
  kSleepActiveDurationSeconds,
};
const char* ToString(BqmSignalQualityEventType type);
const char* ToString(BqmInferenceDurationMetricType type);
const char* ToString(BqmActiveDurationMetricType type);

struct BqmTelemetryAtoms {
  std::array<int64_t, kNumErrorEventTypes> error_events{};
  std::array<int64_t, 5> signal_quality{};
  std::array<int64_t, 5> inference_duration{};
  std::array<int64_t, 2> active_duration{};
};

class BqmTelemetry {
 public:
  using FlushCallback = pw::Function<bool(const BqmTelemetryAtoms&)>;

  // The default flush logs the atoms through the platform's telemetry.
  BqmTelemetry();

  void AddErrorEvent(BqmErrorEventType type);
  void AddSignalQuality(BqmSignalQualityEventType type, int64_t n);
  void AddInferenceDuration(BqmInferenceDurationMetricType type, int64_t n);
  void AddActiveDuration(BqmActiveDurationMetricType type, int64_t n);
  void RegisterFlushCallback(FlushCallback callback) { flush_ = std::move(callback); }
  // Hands the atoms to the flush callback, then resets them either way.
  void Flush();
  void PrintAtoms() const;
  void Reset() { atoms_ = {}; }
  const BqmTelemetryAtoms& atoms() const { return atoms_; }

  static bool LogAtoms(const BqmTelemetryAtoms& atoms);

 private:
  BqmTelemetryAtoms atoms_;
  FlushCallback flush_;
};

struct InferenceMetric {
  uint64_t duration_ns;
};

// A metric of the algorithm: kind 4 an inference's duration, kind 5 one
// second's signal quality; other kinds are ignored.
struct Metric {
  static constexpr uint8_t kInference = 4;
  static constexpr uint8_t kSignalQuality = 5;
  uint8_t kind = 0;
  InferenceMetric inference{};
  SignalQualityMetric signal_quality{};
};

struct DebugEvent {
  uint64_t timestamp_ns;
  EventType type;
};

class EventLoggerInterface {
 public:
  virtual ~EventLoggerInterface() = default;
  virtual void Log(uint64_t timestamp_ns, EventType type) = 0;
  virtual void Log(const Metric& metric) = 0;
  virtual void Reset() = 0;
};

// The counters behind the signal-quality and inference atoms.
struct DebugMetrics {
  uint64_t inferences = 0;
  uint64_t latency_over_1s = 0, latency_over_3s = 0, latency_over_5s = 0;
  uint64_t total_inference_ns = 0;
  uint64_t signal_quality_metrics = 0;
  uint64_t good_seconds = 0, bad_seconds = 0, marginal_seconds = 0;
  uint64_t poor_r2_minutes = 0, tx_jump_minutes = 0;
  uint32_t minute_good_seconds = 0;
  bool last_tx_jump = false;
};

class DebugEventLogger final : public EventLoggerInterface {
 public:
  static constexpr size_t kCapacity = 200;
  using EventConsumer = pw::Function<void(const DebugEvent&)>;

  explicit DebugEventLogger(BqmTelemetry& telemetry) : telemetry_(telemetry) {}

  void Log(uint64_t timestamp_ns, EventType type) override;
  void Log(const Metric& metric) override;
  void Reset() override;
  void ResetMetrics();
  // Hands the queued events, oldest first, to the consumer and empties the queue.
  void FlushEvents();
  void SetEventConsumer(EventConsumer consumer) { consumer_ = std::move(consumer); }

  size_t queued() const { return events_.size(); }
  DebugEvent event(size_t i) const;
  const DebugMetrics& metrics() const { return metrics_; }

 private:
  // 9 bytes: the time, then the type.
  struct PackedEvent {
    uint8_t bytes[9];
  };
  static_assert(sizeof(PackedEvent) == 9);

  BqmTelemetry& telemetry_;
  pw::InlineQueue<PackedEvent, kCapacity> events_;
  DebugMetrics metrics_;
  EventConsumer consumer_;
};

}  // namespace tarvix::device::algorithms::bqm
