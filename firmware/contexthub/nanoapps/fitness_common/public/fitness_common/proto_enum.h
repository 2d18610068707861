#pragma once

// The number a decoded nanopb enumeration field holds. The decoder stores
// whatever number the sender wrote, including ones the enumeration does not
// name; reading such a field as its enumeration type is undefined in C++,
// so handlers read the stored number through this.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fitness {

template <typename Enum>
uint32_t EnumValue(const Enum& field) {
  static_assert(std::is_enum_v<Enum> && sizeof(Enum) <= sizeof(uint32_t));
  if constexpr (sizeof(Enum) == 1) {
    uint8_t value;
    std::memcpy(&value, &field, sizeof(value));
    return value;
  } else if constexpr (sizeof(Enum) == 2) {
    uint16_t value;
    std::memcpy(&value, &field, sizeof(value));
    return value;
  } else {
    uint32_t value;
    std::memcpy(&value, &field, sizeof(value));
    return value;
  }
}

}  // namespace fitness
