#pragma once

// Loading of registry properties into configuration fields, with one rule
// for absent keys: an optional key that is not there (kErrNotFound) is
// success and leaves the output as it was, so its initial value is the
// default. Any other failure is logged "Failed to load <key>: <error>" and
// returned, the output untouched.
//
// LoadOptionalProp<Stored, Registry> reads the key as the registry type
// (int, unsigned int, unsigned short, unsigned char or float) and stores it
// (an std::optional output becomes engaged). LoadOptionalEnumProp<Stored>
// reads a signed 32-bit integer and stores a bool (non-zero), the low bits
// of a bit set, or the low 8 bits of an 8-bit enumeration.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors {
namespace prop_internal {

// The shared failure rule; logs when the failure is returned.
vud::VudErr Failed(const char* key, vud::VudErr err, bool optional);

inline void Convert(int32_t value, bool& out) { out = value != 0; }
template <size_t N>
void Convert(int32_t value, std::bitset<N>& out) {
  out = std::bitset<N>(static_cast<unsigned long long>(static_cast<uint32_t>(value)));
}
template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
void Convert(int32_t value, Enum& out) {
  static_assert(sizeof(Enum) == 1, "enumerations are loaded as 8-bit values");
  out = static_cast<Enum>(static_cast<uint8_t>(value));
}

}  // namespace prop_internal

template <typename Stored, typename Registry>
vud::VudErr LoadOptionalProp(vud::VudRegistryNode* node, const char* key, Stored& out,
                             bool optional) {
  Registry value{};
  const vud::VudErr err = node->GetPropValue(key, &value);
  if (err != vud::kErrNone) return prop_internal::Failed(key, err, optional);
  out = value;
  return vud::kErrNone;
}

template <typename Stored>
vud::VudErr LoadOptionalEnumProp(vud::VudRegistryNode* node, const char* key, Stored& out,
                                 bool optional) {
  int value = 0;
  const vud::VudErr err = node->GetPropValue(key, &value);
  if (err != vud::kErrNone) return prop_internal::Failed(key, err, optional);
  prop_internal::Convert(static_cast<int32_t>(value), out);
  return vud::kErrNone;
}

// A key that must be there, read as the registry type.
template <typename Registry, typename Stored>
vud::VudErr LoadRequiredProp(vud::VudRegistryNode* node, const char* key, Stored& out) {
  return LoadOptionalProp<Stored, Registry>(node, key, out, false);
}

// A flag that must be there, stored as an unsigned 8-bit value (non-zero:
// set).
inline vud::VudErr LoadRequiredFlag(vud::VudRegistryNode* node, const char* key, bool& out) {
  uint8_t value = 0;
  const vud::VudErr err = LoadRequiredProp<uint8_t>(node, key, value);
  if (err == vud::kErrNone) out = value != 0;
  return err;
}

}  // namespace vek::sensors
