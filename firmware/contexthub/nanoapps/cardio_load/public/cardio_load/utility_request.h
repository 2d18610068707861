#pragma once

// The command-line utility's requests to the cardio-load nanoapp (host
// endpoint 0x9027, `CardioLoadNanoappRequest` of nanoapp_cli_util.proto).
//
// An input override replaces the heart rate or activity value the algorithm
// is fed, and so the load reported to the health service as the wearer's.
// It is a debug command: it is honoured only in a build with debug commands
// enabled, and it always ends by itself after kMaxOverrideSamples inputs.

#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"

namespace chre::cardio_load {

// An hour of heart rate at one sample a second.
inline constexpr uint32_t kMaxOverrideSamples = 3600;

struct InputOverride {
  std::optional<uint32_t> value;
  uint32_t samples_left = 0;

  // The value to feed instead of one input, counting it; ends the override
  // on its last sample.
  std::optional<uint32_t> Take();
  void Set(std::optional<uint32_t> v) {
    value = v;
    samples_left = v ? kMaxOverrideSamples : 0;
  }
};

struct UtilityState {
  bool feature_flag = false;  // command 1; nothing reads it
  InputOverride heart_rate;   // bpm
  InputOverride activity;     // activity value
  uint32_t refused_overrides = 0;
};

// Applies one request body; malformed bytes are logged and change nothing.
void ApplyUtilityRequest(pw::ConstByteSpan body, bool debug_commands, UtilityState& state);

}  // namespace chre::cardio_load
