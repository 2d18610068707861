#pragma once

// How long the wearer spends at each ambient-light level: while the sensor
// samples and the watch is on the body, the time between published samples
// is added to one of 14 lux buckets of the current display state's row;
// every 15 minutes each row with data is sent as atom 100250 and the
// totals start again. Also the low-light log throttle and the on-change
// significance rule of the sensor's reporter. The brightness service's lux
// override is in lux_override.h.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "vek/sensors/als/lux_override.h"
#include "vek/sensors/als/types.h"

namespace vek::sensors::als {

inline constexpr uint64_t kTelemetryPushPeriodNs = 900'000'000'000;

class Telemetry {
 public:
  enum AodState : uint8_t { kUnknown = 0, kAod = 1, kOther = 2 };
  static constexpr size_t kBucketCount = 14;
  static constexpr std::array<float, 13> kBounds = {0.1f,    0.3f,    1.0f,    3.0f,   10.0f,
                                                    30.0f,   100.f,   300.0f,  500.0f, 1000.0f,
                                                    3000.0f, 5000.0f, 10000.0f};
  using Clock = pw::Function<uint64_t()>;
  using AtomSink = pw::Function<void(const std::array<int32_t, 16>&)>;
  // Starts the off-body client; true when it started.
  using ClientStarter = pw::Function<bool()>;

  // `now` in ns; `sink` defaults to the telemetry service's atom.
  explicit Telemetry(Clock now, AtomSink sink = nullptr);

  static size_t Bucket(float lux);
  void SetAodState(AodState s);
  void SetAlsSamplingStarted(bool started);
  // The last off-body record of a batch (0: off the body).
  void OnBodyState(bool on_body);
  void LogLuxSample(float lux);
  void PushAtom();
  void ResetBuckets();
  // Tried at every change of the display state, sampling or wear until it
  // succeeds; cleared (and the client taken as stopped) with null.
  void SetClientStarter(ClientStarter start);

  bool logging() const { return logging_; }
  bool client_started() const { return client_started_; }
  int64_t total_ns(size_t row, size_t bucket) const { return totals_[row][bucket]; }

 private:
  void UpdateLoggingState();

  Clock now_;
  AtomSink sink_;
  AodState aod_state_ = kUnknown;
  bool sampling_started_ = false;
  bool on_body_ = false;
  bool logging_ = false;
  bool client_started_ = false;
  ClientStarter start_client_;
  uint64_t last_ns_ = 0;
  std::array<std::array<int64_t, kBucketCount>, 3> totals_{};
  std::array<bool, 3> has_data_{};
};

// The low-light log: once after 10 s below 20 lux (or invalid), again only
// after 10 s above 200 lux that included a valid sample.
class LogManager {
 public:
  bool ShouldLog(uint64_t time_ns, float lux, uint8_t accuracy);
  void Reset();
  uint8_t state() const { return state_; }

 private:
  uint8_t state_ = 0;
  uint64_t start_ns_ = 0;
  bool seen_accurate_ = false;
};

// Both the lux (v[0]) and the slow lux (v[12]) moved beyond the change
// threshold (v[13]) and, in the same direction, beyond the relative
// threshold.
bool IsLightChangeSignificant(const float* values, float last_lux, float brightening_threshold,
                              float darkening_threshold, bool injecting);
// The reporter's rule: no last event, a drop to exactly 0, or a
// significant change.
bool IsLuxChangeEvent(const float* values, int count, const float* last_values,
                      float brightening_threshold, float darkening_threshold, bool injecting);

}  // namespace vek::sensors::als
