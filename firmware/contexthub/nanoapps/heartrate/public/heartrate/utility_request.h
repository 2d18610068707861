#pragma once

// The command-line utility's requests to the heart-rate nanoapp (host
// endpoint 0x9027, `HeartRateNanoappRequest` of nanoapp_cli_util.proto).
//
// A heart-rate overwrite replaces the heart rate every reader of the
// heart-rate sensor receives. It is a debug command: it is honoured only in a
// build with debug commands enabled, and it always ends by itself: an
// overwrite without iterations, or with more than kMaxOverwriteReadings,
// lasts kMaxOverwriteReadings readings.

#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"

namespace chre::heartrate {

// About an hour of heart-rate readings.
inline constexpr int32_t kMaxOverwriteReadings = 1800;

struct HeartrateOverwrite {
  uint8_t bpm = 0;
  uint8_t confidence = 0;
  int32_t remaining = 0;  // 0: off

  // The reading to publish instead of the algorithm's, counting it.
  std::optional<std::pair<uint8_t, uint8_t>> Take() {
    if (remaining <= 0) return std::nullopt;
    --remaining;
    return std::make_pair(bpm, confidence);
  }
};

struct UtilityState {
  HeartrateOverwrite overwrite;
  uint32_t sampling_period_ms = 0;
  uint32_t refused_overwrites = 0;
};

struct UtilityActions {
  std::optional<bool> enable_sampling;
  std::optional<bool> workout_state;
};

// Applies one request body; malformed bytes and out-of-range values are
// logged and change nothing.
UtilityActions ApplyUtilityRequest(pw::ConstByteSpan body, bool debug_commands,
                                   bool sampling_active, UtilityState& state);

}  // namespace chre::heartrate
