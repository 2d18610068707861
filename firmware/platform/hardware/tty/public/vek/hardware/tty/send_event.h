#pragma once

#include <cstddef>
#include <string_view>

#include "pw_status/status.h"
#include "xrb/tty.h"

namespace vek::hardware::tty {

// Sends {"type": "event", "name": name} as one framed line. When the JSON
// does not fit its 60 bytes, logs "Failed to send event '%s': %s" and sends
// nothing.
void SendEventToAp(xrb::Tty& tty, const char* name);

// `data` in pieces of at most 192 bytes, each as one framed "stream" line
// {"type": "stream", "name": tag, "data": <its Base64>}; stops at the first
// failure.
pw::Status SendBase64(xrb::Tty& tty, std::string_view tag, const void* data, size_t length);
inline constexpr size_t kBase64ChunkBytes = 192;

}  // namespace vek::hardware::tty
