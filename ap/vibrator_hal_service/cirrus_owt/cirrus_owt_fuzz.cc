// Descriptions of either grammar, as the driver hands them over: the
// converter never writes past its buffer's capacity, returns a multiple of
// 4 or a negative error number, and the wrapper agrees with it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cirrus_owt/cirrus_owt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  std::vector<uint8_t> buffer(cirrus_owt::kOwtBufferSize + 16, 0);
  const int result = cirrus_owt::get_owt_data(text.data(), buffer.data());
  if (result > static_cast<int>(cirrus_owt::kOwtBufferSize) || (result >= 0 && result % 4 != 0)) {
    std::abort();
  }
  for (size_t i = cirrus_owt::kOwtBufferSize; i < buffer.size(); ++i) {
    if (buffer[i] != 0) std::abort();
  }
  // The text up to its first NUL is what the wrapper converts.
  const char* chars = reinterpret_cast<const char*>(data);
  const std::string owt_string =
      size == 0 ? std::string() : std::string(chars, ::strnlen(chars, size));
  const auto units = cirrus_owt::get_custom_data(owt_string);
  if (units.ok() && owt_string.size() == size &&
      units.value().size() * 2 != static_cast<size_t>(result)) {
    std::abort();
  }
  return 0;
}
