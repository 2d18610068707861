#pragma once

// Logs bytes as a hex dump, one line per kBytesPerLine bytes: the offset,
// then the bytes in hex ("0010: 01 02 ...").

#include <cstddef>
#include <cstdio>

#include "pw_log/log.h"
#include "pw_span/span.h"

namespace pw::dump {

template <size_t kBytesPerLine = 16>
void LogBytes(int log_level, pw::span<const std::byte> bytes) {
  static_assert(kBytesPerLine > 0 && kBytesPerLine <= 64);
  // "ffff:" and " xx" per byte.
  char line[8 + 3 * kBytesPerLine];
  for (size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
    int used = std::snprintf(line, sizeof(line), "%04x:", static_cast<unsigned>(offset));
    for (size_t i = offset; i < bytes.size() && i < offset + kBytesPerLine; ++i) {
      used += std::snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %02x",
                            static_cast<unsigned>(bytes[i]));
    }
    PW_LOG(log_level, "HEX", PW_LOG_FLAGS, "%s", line);
  }
}

}  // namespace pw::dump
