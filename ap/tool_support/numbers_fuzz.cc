// Fuzz target: the numbers typed on a tool's command line. A text the
// readers take is within the bounds asked for, finite, and reads back the
// same way whole; a whole number is also a decimal of the same value.
// Seeds: fuzz_corpus.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tool_support/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> whole = tool_support::ParseWhole<int32_t>(text, -1000, 1000000);
  if (whole.has_value()) {
    if (*whole < -1000 || *whole > 1000000) std::abort();
    const std::optional<double> same = tool_support::ParseDecimal(text, -1e9, 1e9);
    if (!same.has_value() || *same != static_cast<double>(*whole)) std::abort();
  }
  const std::optional<double> decimal = tool_support::ParseDecimal(text, -1e300, 1e300);
  if (decimal.has_value() && (!std::isfinite(*decimal) || std::abs(*decimal) > 1e300)) {
    std::abort();
  }
  return 0;
}
