#pragma once

// The board's model tables, one per machine-learning worker, and the
// workers' arena sizes. The models are synthesised (see CMakeLists.txt).

#include <cstddef>

#include "pw_span/span.h"
#include "vek/ml/model_config.h"

namespace vek::device::palvine::ml_models {

inline constexpr size_t kLowLatencyArenaBytes = 16656;
inline constexpr size_t kHighLatencyArenaBytes = 111648;
inline constexpr size_t kBackgroundArenaBytes = 66144;

// Models 0, 4, 13, 14, 19.
pw::span<const vek::ml::ModelConfig> LowLatencyModels();
// Models 1, 2, 3, 5, 8, 7, 16, 18, 17, 10, 20.
pw::span<const vek::ml::ModelConfig> HighLatencyModels();
// Models 11, 12.
pw::span<const vek::ml::ModelConfig> BackgroundModels();

}  // namespace vek::device::palvine::ml_models
