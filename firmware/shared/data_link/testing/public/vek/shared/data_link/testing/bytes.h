#pragma once

// Bytes for tests of the data links on either processor.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "pw_bytes/span.h"

namespace vek::shared::data_link::testing {

using Bytes = std::vector<std::byte>;

inline Bytes ToBytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(std::byte(static_cast<uint8_t>(v)));
  return out;
}

inline Bytes ToBytes(pw::ConstByteSpan span) { return Bytes(span.begin(), span.end()); }

}  // namespace vek::shared::data_link::testing
