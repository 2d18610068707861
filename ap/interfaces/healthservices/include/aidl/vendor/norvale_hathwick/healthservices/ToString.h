#pragma once

// The text forms the interface's records are written in:
// - a vector: "[" then the elements' texts separated by ", " then "]";
// - a record: its name, "{", each field as "name: value" separated by ", ", "}";
// - a union: its name, "{", the held member's name, ": ", its text, "}".
// Numbers are decimal (floats with six decimals), enumerations by name.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::vendor::norvale_hathwick::healthservices {

namespace text {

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
inline std::string Of(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
  return buffer;
}
template <typename E>
requires std::is_enum_v<E> std::string Of(E value) { return toString(value); }
template <typename R>
requires requires(const R& r) { r.toString(); } std::string Of(const R& value) {
  return value.toString();
}
template <typename T>
std::string Of(const std::vector<T>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ", ";
    out += Of(values[i]);
  }
  return out + "]";
}
template <typename T>
std::string Of(const std::optional<T>& value) {
  return value ? Of(*value) : std::string("null");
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

// A union's text: 'names' lists its members' names in tag order.
template <typename U, size_t N>
std::string Union(const char* name, const U& u, const char* const (&names)[N]) {
  size_t index = static_cast<size_t>(u.getTag());
  std::string out = std::string(name) + "{" + names[index] + ": ";
  std::visit([&out](const auto& v) { out += Of(v); }, u.variant());
  return out + "}";
}

}  // namespace text

template <typename T>
std::string ToString(const std::vector<T>& values) {
  return text::Of(values);
}

}  // namespace aidl::vendor::norvale_hathwick::healthservices
