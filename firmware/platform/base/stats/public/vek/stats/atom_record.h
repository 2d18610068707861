#pragma once

// The record of one statistics atom: an id and a list of typed fields,
// little-endian without gaps:
//
//   u32 atom id | u8 field count N | N type codes | the N values
//
// type codes: 'I' 32-bit signed integer (4 bytes), 'L' 64-bit signed integer
// (8 bytes), 'F' IEEE-754 float (4 bytes), 'S' string (u32 byte length, then
// the bytes without a terminator). Any list of these field types is an atom;
// integers of up to 32 bits are written as 'I', 64-bit ones as 'L'.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace vek::stats {

inline constexpr size_t kAtomHeaderBytes = 5;  // atom id, field count
inline constexpr char kIntCode = 'I';
inline constexpr char kLongCode = 'L';
inline constexpr char kFloatCode = 'F';
inline constexpr char kStringCode = 'S';

// How one field type is written.
template <typename T>
struct AtomField;

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4) struct AtomField<T> {
  static constexpr char kCode = kIntCode;
  static size_t Size(const T&) { return 4; }
  static uint8_t* Write(uint8_t* out, const T& value) {
    const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(value));
    for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
    return out;
  }
};

template <typename T>
requires(std::is_integral_v<T> && sizeof(T) == 8) struct AtomField<T> {
  static constexpr char kCode = kLongCode;
  static size_t Size(const T&) { return 8; }
  static uint8_t* Write(uint8_t* out, const T& value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
    return out;
  }
};

template <>
struct AtomField<float> {
  static constexpr char kCode = kFloatCode;
  static size_t Size(const float&) { return 4; }
  static uint8_t* Write(uint8_t* out, const float& value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return AtomField<uint32_t>::Write(out, bits);
  }
};

struct AtomStringField {
  static constexpr char kCode = kStringCode;
  static size_t Size(std::string_view text) { return 4 + text.size(); }
  static uint8_t* Write(uint8_t* out, std::string_view text) {
    out = AtomField<uint32_t>::Write(out, static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
};
template <>
struct AtomField<std::string> : AtomStringField {};
template <>
struct AtomField<std::string_view> : AtomStringField {};
template <>
struct AtomField<const char*> : AtomStringField {};
template <size_t kN>
struct AtomField<char[kN]> : AtomStringField {};

// The record's size in bytes.
template <typename... Fields>
size_t AtomRecordSize(const Fields&... fields) {
  return kAtomHeaderBytes + sizeof...(Fields) + (size_t{0} + ... + AtomField<Fields>::Size(fields));
}

// Writes the record into `out`, which holds AtomRecordSize bytes; returns
// the end.
template <typename... Fields>
uint8_t* WriteAtomRecord(uint8_t* out, uint32_t atom_id, const Fields&... fields) {
  static_assert(sizeof...(Fields) <= 255, "an atom has at most 255 fields");
  out = AtomField<uint32_t>::Write(out, atom_id);
  *out++ = static_cast<uint8_t>(sizeof...(Fields));
  ((*out++ = static_cast<uint8_t>(AtomField<Fields>::kCode)), ...);
  ((out = AtomField<Fields>::Write(out, fields)), ...);
  return out;
}

// The record as a newly allocated byte array; sets `length`. Null (length 0)
// when the heap has no room.
template <typename... Fields>
std::unique_ptr<uint8_t[]> serialize(uint32_t atom_id, size_t* length, const Fields&... fields) {
  const size_t size = AtomRecordSize(fields...);
  std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[size]);
  if (record == nullptr) {
    *length = 0;
    return nullptr;
  }
  WriteAtomRecord(record.get(), atom_id, fields...);
  *length = size;
  return record;
}

}  // namespace vek::stats
