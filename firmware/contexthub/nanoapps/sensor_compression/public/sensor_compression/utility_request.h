#pragma once

// The sensor compression nanoapp's utility requests (host endpoint 0x9027,
// sub-request 22 of a nanoapp_cli_util Request): enable feature, enable
// logging, and a token override of up to kMaxOverrideEntries entries whose
// first value (the iteration count, at most kMaxOverrideIterations) counts
// down the outputs it still replaces. Malformed requests are dropped where
// they stop being readable.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"

namespace chre::sensor_compression {

inline constexpr size_t kMaxOverrideEntries = 8;
inline constexpr uint32_t kMaxOverrideIterations = 65535;

struct OverrideEntry {
  uint64_t time_ns;
  uint32_t value;
};

struct UtilityState {
  bool active = false;
  bool logging = false;
  std::array<OverrideEntry, kMaxOverrideEntries> override_entries{};
  size_t override_count = 0;  // 0: no override
};

// Applies one request body to `state`; override entries take `now_ns`.
void ApplyUtilityRequest(pw::ConstByteSpan body, uint64_t now_ns, UtilityState& state);

}  // namespace chre::sensor_compression
