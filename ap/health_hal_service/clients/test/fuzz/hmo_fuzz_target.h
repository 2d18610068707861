#pragma once

// The nanoapp the fuzz target's clients serve, shared with its seeds.

#include <cstdint>

namespace vek::health_fuzz {
inline constexpr uint64_t kFuzzAppId = 0x4E6F72766C00F001u;
}
