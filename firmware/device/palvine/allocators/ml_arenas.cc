#include "device/palvine/allocators/ml_arenas.h"

namespace vek::device::palvine::system {
namespace {

alignas(16) std::byte ml_low_latency_arena[kMlLowLatencyArenaSize];
alignas(16) std::byte ml_high_latency_arena[kMlHighLatencyArenaSize];
alignas(16) std::byte ml_background_arena[kMlBackgroundArenaSize];

}  // namespace

pw::ByteSpan MlLowLatencyArena() { return ml_low_latency_arena; }
pw::ByteSpan MlHighLatencyArena() { return ml_high_latency_arena; }
pw::ByteSpan MlBackgroundArena() { return ml_background_arena; }

}  // namespace vek::device::palvine::system
