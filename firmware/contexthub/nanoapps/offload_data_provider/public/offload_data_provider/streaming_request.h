#pragma once

// The host's streaming request to the offload data provider (any host
// message type): only its first field counts, field 1 starts streaming and
// field 2 stops it; anything else, and bytes that do not decode, ask for
// nothing.

#include "pw_bytes/span.h"

namespace chre::offload_data_provider {

enum class StreamingRequest { kNone, kStart, kStop };

StreamingRequest ParseStreamingRequest(pw::ConstByteSpan body);

}  // namespace chre::offload_data_provider
