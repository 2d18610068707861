#pragma once

// A tagged value as the UI data service hands it over: a type, then eight
// bytes of value.

#include <stdint.h>
#include <string.h>

namespace lumet {

struct Property {
  enum Type : uint32_t {
    kU8 = 1,
    kU16 = 2,
    kU32 = 3,
    kU64 = 4,
    kI8 = 5,
    kI16 = 6,
    kI32 = 7,
    kI64 = 8,
    kFloat = 9,
    kBool = 12,  // one byte, read like kU8
  };

  uint32_t type = 0;
  uint64_t value = 0;  // the number in its low bytes, as the type says

  static Property Make(Type type, uint64_t bits) { return Property{type, bits}; }
  static Property MakeFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return Property{kFloat, bits};
  }

  bool isFloat() const { return type == kFloat; }
  bool isAnyNumber() const { return type >= kU8 && type <= kFloat; }

  // Unsigned types widen with zeros, signed ones with their sign; a float
  // truncates toward zero for an integer (saturating where it does not
  // fit); a boolean reads like an unsigned byte; anything else is 0.
  template <typename T>
  T toNumber() const;
};

template <>
long long Property::toNumber<long long>() const;
template <>
float Property::toNumber<float>() const;

}  // namespace lumet
