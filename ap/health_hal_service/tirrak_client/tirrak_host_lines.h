#pragma once

// What the low-SpO2 nanoapp (TirrakApp) sends its host client, as one line
// of text per message: the acknowledgements, each detection, the post-check
// failures, the post-detection motion check, the status and the recorded
// context (counted, not printed).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include "vek/shared/nanoapp_ids.h"

namespace vek::tirrak_client {

inline constexpr uint64_t kTirrakAppId = vek::nanoapp_ids::kTirrak;
// Host to nanoapp.
inline constexpr uint32_t kEnableRequest = 1;
inline constexpr uint32_t kStatusRequest = 6;

// The line for a message of `type` from the nanoapp; nothing when its bytes
// do not decode. A type the protocol does not have is named by its number.
std::optional<std::string> DescribeTirrakMessage(uint32_t type, const uint8_t* data, size_t size);

}  // namespace vek::tirrak_client
