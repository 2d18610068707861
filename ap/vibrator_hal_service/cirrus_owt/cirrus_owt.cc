// get_custom_data: the driver's wrapper of the OWT converter.

#include <array>
#include <string>

#include "cirrus_owt/cirrus_owt.h"
#include "sys_utils/unique_fd.h"
#include "vibhal/tracing.h"

namespace cirrus_owt {
namespace {

constexpr char kTarget[] = "cirrus_owt";
using vibhal::tracing::Level;

// Renders the units for the trace: 1 and 2 become Ok([1, 2]), none become Ok([]).
std::string UnitsText(const std::vector<uint16_t>& units) {
  std::string text = "Ok([";
  for (size_t i = 0; i < units.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(units[i]);
  }
  return text + "])";
}

}  // namespace

vibhal::Result<std::vector<uint16_t>> get_custom_data(std::string_view owt_string) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "get_custom_data",
                             {{"owt_string", std::string(owt_string)}});
  // The converter takes a writable text that ends in NUL, which a string_view does not promise. A
  // NUL within the view ends the text early.
  std::vector<char> text(owt_string.begin(), owt_string.end());
  text.push_back('\0');
  std::array<uint8_t, kOwtBufferSize> buffer{};
  const int result = get_owt_data(text.data(), buffer.data());
  if (result < 0) {
    // Failures come back as negated errno values, so -34 turns into the error for 34.
    vibhal::Error error = sys_utils::SystemError(-result);
    vibhal::tracing::Emit(Level::kInfo, kTarget, "get_custom_data",
                          {{"return", "Err(" + error.ToString() + ")"}});
    return error;
  }
  size_t bytes = static_cast<size_t>(result);
  if (bytes > kOwtBufferSize) {
    vibhal::tracing::Emit(Level::kError, kTarget,
                          "'get_owt_data' wrote past the end of the allocated buffer, causing "
                          "potential memory corruption.");
    // Capping the count keeps the loop below within the array.
    bytes = kOwtBufferSize;
  }
  if (bytes % 2 != 0) {
    vibhal::tracing::Emit(Level::kError, kTarget,
                          "get_owt_data returned an odd number of bytes (" + std::to_string(bytes) +
                              "). The last byte will be ignored.");
    // 5 bytes become 4, which make two units.
    --bytes;
  }
  std::vector<uint16_t> units(bytes / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    // The earlier byte goes to the low half whatever the host's byte order: 00 06 gives 0x0600.
    units[i] = static_cast<uint16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
  }
  vibhal::tracing::Emit(Level::kInfo, kTarget, "get_custom_data", {{"return", UnitsText(units)}});
  return units;
}

}  // namespace cirrus_owt
