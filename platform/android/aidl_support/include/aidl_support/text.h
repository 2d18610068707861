#pragma once

// The text forms of interface values, which the generated toString of every
// parcelable and union and the toString of every enumeration write:
// - a vector or fixed-size array: "[" then the elements' texts separated by ", " then "]";
// - a parcelable: its name, "{", each field as "name: value" separated by
//   ", ", "}";
// - a union: its name, "{", the held member's name, ": ", its text, "}";
// - an absent optional value: "null".
// Numbers are decimal (floats with six decimals), strings as they are,
// enumerations by name (a value without a name as its number).

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace aidl_support::text {

inline std::string Of(bool value) { return value ? "true" : "false"; }
inline std::string Of(int8_t value) { return std::to_string(static_cast<int32_t>(value)); }
inline std::string Of(uint8_t value) { return std::to_string(static_cast<uint32_t>(value)); }
inline std::string Of(int32_t value) { return std::to_string(value); }
inline std::string Of(int64_t value) { return std::to_string(value); }
inline std::string Of(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%f", value);
  return buffer;
}
inline std::string Of(float value) { return Of(static_cast<double>(value)); }
inline std::string Of(const std::string& value) { return value; }
template <typename E>
requires std::is_enum_v<E> std::string Of(E value) { return toString(value); }
template <typename R>
requires requires(const R& r) { r.toString(); }
std::string Of(const R& value) { return value.toString(); }
template <typename T>
std::string Of(const std::optional<T>& value);
template <typename T>
std::string Of(const std::vector<T>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ", ";
    out += Of(values[i]);
  }
  return out + "]";
}
template <typename T, size_t N>
std::string Of(const std::array<T, N>& values) {
  std::string out = "[";
  for (size_t i = 0; i < N; ++i) {
    if (i != 0) out += ", ";
    out += Of(values[i]);
  }
  return out + "]";
}
template <typename T>
std::string Of(const std::optional<T>& value) {
  return value ? Of(*value) : std::string("null");
}

// The number of an enumerator without a name.
template <typename E>
std::string Number(E value) {
  return std::to_string(static_cast<int64_t>(value));
}

// Record("Name", "field", value, "field", value, ...).
inline void AppendFields(std::string*, bool) {}
template <typename T, typename... Rest>
void AppendFields(std::string* out, bool first, const char* name, const T& value,
                  const Rest&... rest) {
  if (!first) *out += ", ";
  *out += name;
  *out += ": ";
  *out += Of(value);
  AppendFields(out, false, rest...);
}
template <typename... Fields>
std::string Record(const char* name, const Fields&... fields) {
  std::string out = std::string(name) + "{";
  AppendFields(&out, true, fields...);
  return out + "}";
}

// A union holding 'member'.
template <typename T>
std::string Member(const char* name, const char* member, const T& value) {
  return std::string(name) + "{" + member + ": " + Of(value) + "}";
}

}  // namespace aidl_support::text
