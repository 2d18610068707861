#pragma once

// The breathing-quality nanoapp's command-line requests (member 15 of the
// utility's request): the feature switch, a loop-back output and the
// output log's switch. Decoding never trusts the bytes.

#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"

namespace chre::bqm {

struct LoopBackData {
  uint64_t timestamp_ns;
  uint32_t score;
  uint8_t sleep_mask;
  uint8_t signal_quality_mask;
};

struct DebugRequest {
  enum class Kind : uint8_t { kEnableFeature, kLoopBack, kLoggingEnable } kind;
  bool value = false;
  LoopBackData loop_back{};
};

// nullopt, with its log, for bytes that do not decode ("Failed to decode
// BQM nanoapp request"), another nanoapp's member ("Ignoring non-BQM
// nanoapp request") or no known command ("Unrecognized BQM nanoapp
// request").
std::optional<DebugRequest> DecodeDebugRequest(pw::ConstByteSpan bytes);

}  // namespace chre::bqm
