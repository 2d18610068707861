#pragma once

// Fields of a widget's context record, read and written at byte offsets
// (the record has no alignment of its own).

#include <cstdint>
#include <cstring>

namespace widget_record {

template <typename T>
T Get(const uint8_t* data, int offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof(T));
  return value;
}

template <typename T>
void Put(uint8_t* data, int offset, T value) {
  std::memcpy(data + offset, &value, sizeof(T));
}

}  // namespace widget_record
