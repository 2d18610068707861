#pragma once

// Byte order of integers in buffers: conversions between the CPU's order
// and a given one, and copies to and from bytes in a given order.

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "pw_assert/assert.h"
#include "pw_bytes/span.h"

namespace pw::bytes {

template <typename T>
constexpr T ReverseBytes(T value) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(__builtin_bswap16(static_cast<U>(value)));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(__builtin_bswap32(static_cast<U>(value)));
  } else {
    static_assert(sizeof(T) == 8);
    return static_cast<T>(__builtin_bswap64(static_cast<U>(value)));
  }
}

// Converts a value in the CPU's order to `order`, and back.
template <typename T>
constexpr T ConvertOrderTo(std::endian order, T value) {
  return order == std::endian::native ? value : ReverseBytes(value);
}
template <typename T>
constexpr T ConvertOrderFrom(std::endian order, T value) {
  return ConvertOrderTo(order, value);
}

// The bytes of `value` in `order`.
template <typename T>
std::array<std::byte, sizeof(T)> CopyInOrder(std::endian order, T value) {
  const T converted = ConvertOrderTo(order, value);
  std::array<std::byte, sizeof(T)> bytes;
  std::memcpy(bytes.data(), &converted, sizeof(T));
  return bytes;
}

// Reads a T stored in `order` at `buffer` (which needs no alignment).
template <typename T>
T ReadInOrder(std::endian order, const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return ConvertOrderFrom(order, value);
}

// Reads a T from the start of `buffer`; a shorter buffer is fatal.
template <typename T>
T ReadInOrder(std::endian order, ConstByteSpan buffer) {
  PW_ASSERT(buffer.size() >= sizeof(T));
  return ReadInOrder<T>(order, buffer.data());
}

}  // namespace pw::bytes
