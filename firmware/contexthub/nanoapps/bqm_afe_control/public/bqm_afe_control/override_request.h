#pragma once

// The breathing AFE control nanoapp's command-line override: member 16 of
// the utility's request, whose only command sets the override flag and the
// state it holds. Decoding never trusts the bytes: a malformed request is a
// status, never fatal.

#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_result/result.h"

namespace chre::bqm_afe_control {

struct AacsOverride {
  std::optional<bool> cli_override;
  std::optional<bool> override_state;
};

// DataLoss for bytes that do not decode, NotFound for a request of another
// nanoapp, Unimplemented for another command of this nanoapp's member.
pw::Result<AacsOverride> DecodeOverrideRequest(pw::ConstByteSpan bytes);

}  // namespace chre::bqm_afe_control
