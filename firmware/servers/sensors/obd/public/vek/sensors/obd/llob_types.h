#pragma once

// The vocabulary shared by the off-body sensor, its wrapper and its
// decision algorithm: decisions, overrides, LED and cEDA requests, timers,
// and the per-sample input records.

#include <cstdint>
#include <optional>

namespace vek::sensors::obd {

// -1 unknown, 0 off-body, 1 on-body.
using LowLatencyObdDecision = int8_t;
inline constexpr LowLatencyObdDecision kDecisionUnknown = -1;
inline constexpr LowLatencyObdDecision kDecisionOffBody = 0;
inline constexpr LowLatencyObdDecision kDecisionOnBody = 1;

enum class ForcedState : uint8_t { kNone = 0, kOffBody = 1, kOnBody = 2 };

namespace common {

// `first` drives LED channel 0 (mask bit 0), `second` LED channel 2 (bit 2).
struct LedRequest {
  bool first;
  bool second;
  uint32_t mask() const { return (first ? 1u : 0u) | (second ? 1u << 2 : 0u); }
  bool operator==(const LedRequest& other) const {
    return first == other.first && second == other.second;
  }
};
inline constexpr LedRequest kInitialLedRequest = {true, true};
inline constexpr LedRequest kDisableLedsRequest = {false, false};

enum class CedaRequestType : uint8_t { kStop = 0, kStart = 1, kStartRequired = 2 };
enum class TimerType : uint8_t { kEnforceCeda = 0 };

// One accelerometer sample: the mean of its three axes.
struct AccelData {
  float value;
};
// One cEDA sample: conductance (microsiemens) and the ratio i / q.
struct CedaData {
  float conductance;
  float ratio;
};
// One PPG sample's LED and ambient readings of the IR channels (a: photodiode
// mask 3, b: mask 12) and, when present, of the green channels.
struct PpgData {
  std::optional<int32_t> green_ppg_a;
  std::optional<int32_t> green_amb_a;
  int32_t ir_ppg_a;
  int32_t ir_amb_a;
  std::optional<int32_t> green_ppg_b;
  std::optional<int32_t> green_amb_b;
  int32_t ir_ppg_b;
  int32_t ir_amb_b;
};
// The LED controller's values of a green phase.
struct PpgControllerData {
  float first;
  float second;
  float third;
};

}  // namespace common
}  // namespace vek::sensors::obd
