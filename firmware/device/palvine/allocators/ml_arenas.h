#pragma once

// The static arenas of the three ML workers.

#include <cstddef>

#include "pw_bytes/span.h"

namespace vek::device::palvine::system {

inline constexpr size_t kMlLowLatencyArenaSize = 16656;    // "MlLowLatency"
inline constexpr size_t kMlHighLatencyArenaSize = 111648;  // "MlHighLatency"
inline constexpr size_t kMlBackgroundArenaSize = 66144;    // "MlBackground"

pw::ByteSpan MlLowLatencyArena();
pw::ByteSpan MlHighLatencyArena();
pw::ByteSpan MlBackgroundArena();

}  // namespace vek::device::palvine::system
