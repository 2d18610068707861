#pragma once

// Reading parsed animations in tests: the header, list entries, records
// and their slots.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "lottie/binary_format.h"
#include "lottie/lottie_parser.h"

namespace lottie::testing {

struct Doc {
  std::unique_ptr<uint8_t[]> buffer;
  size_t size = 0;
  std::string messages;

  explicit Doc(const std::string& json) {
    buffer = ParseAnimation(json.data(), json.size(), &size, &messages);
  }
  bool ok() const { return buffer != nullptr; }
  const uint8_t* data() const { return buffer.get() + kHeaderSize; }
  Header header() const { return Header::Read(buffer.get()); }
  // Element i of a list slot.
  const uint8_t* Item(const Slot& list, uint32_t i) const {
    return data() + Load<uint32_t>(data() + list.offset() + kSlotSize * i);
  }
  const uint8_t* Layer(uint32_t i) const { return Item(header().layers, i); }
  static Slot SlotAt(const uint8_t* record, size_t offset) {
    Slot s;
    memcpy(s.bytes, record + offset, kSlotSize);
    return s;
  }
  template <typename T>
  KeyFrame<T> Frame(const Slot& s, uint32_t i) const {
    return KeyFrame<T>::Decode(data() + s.offset() + KeyFrameRecordSize<T>() * i);
  }
  // The block of a static path slot.
  const uint8_t* Block(const Slot& s, size_t* length) const {
    BinaryBlob b = s.value<BinaryBlob>();
    *length = b.length;
    return data() + b.offset;
  }
};

inline uint32_t Kind(const uint8_t* record) { return Load<uint32_t>(record); }

}  // namespace lottie::testing
