// The binary animation's writer and its record sizes.
#include "lottie/binary_format.h"

namespace lottie {

// Indexed directly by kind. The largest entry, 420, equals kMaxElementSize, the storage of an
// Element, so a bigger record needs both changed.
size_t ElementSize(uint32_t kind) {
  static const uint16_t kSizes[20] = {0,  328, 320, 364, 100, 160, 304, 248, 104, 348,
                                      56, 152, 0,   300, 0,   396, 0,   148, 0,   420};
  return kind < 20 ? kSizes[kind] : 0;
}

BinarySerializer::Range BinarySerializer::Append(const uint8_t* begin, const uint8_t* end,
                                                 uint32_t count) {
  // The offset is taken before the bytes go in. Five bytes appended at offset 8 end at 13 and are
  // padded to 16, so the next block starts aligned.
  Range r{static_cast<uint32_t>(data_.size()), count};
  data_.insert(data_.end(), begin, end);
  while (data_.size() % 4 != 0) data_.push_back(0);
  return r;
}

BinarySerializer::Range BinarySerializer::Append(const std::vector<uint8_t>& bytes) {
  return Append(bytes.data(), bytes.data() + bytes.size(), static_cast<uint32_t>(bytes.size()));
}

Slot BinarySerializer::Append(const Element& element) {
  size_t size = ElementSize(element.kind());
  // Copies just the part of the fixed-size storage that this kind uses.
  Range r = Append(element.bytes, element.bytes + size, 1);
  return Slot::Offset(r.offset, 1);
}

// Entries are gathered aside while the records are appended, which keeps the entry array
// contiguous. Two 100-byte fill records in an empty buffer land at 0 and 100, and their 96-byte
// array at 200; the returned range is offset 200, count 2.
BinarySerializer::Range BinarySerializer::Append(const std::vector<Element>& elements) {
  std::vector<uint8_t> entries;
  entries.reserve(elements.size() * kSlotSize);
  for (const Element& e : elements) {
    Slot s = Append(e);
    entries.insert(entries.end(), s.bytes, s.bytes + kSlotSize);
  }
  return Append(entries.data(), entries.data() + entries.size(),
                static_cast<uint32_t>(elements.size()));
}

// Copies the fields as they are, without judging tag or version.
Header Header::Read(const uint8_t* b) {
  Header h;
  h.tag = Load<uint32_t>(b + kHeaderTag);
  h.version = Load<uint32_t>(b + kHeaderVersion);
  h.width = Load<uint32_t>(b + kHeaderWidth);
  h.height = Load<uint32_t>(b + kHeaderHeight);
  h.frame_rate = Load<uint32_t>(b + kHeaderFrameRate);
  h.in_point = Load<int32_t>(b + kHeaderInPoint);
  h.out_point = Load<int32_t>(b + kHeaderOutPoint);
  memcpy(h.layers.bytes, b + kHeaderLayers, kSlotSize);
  return h;
}

void Header::Write(uint8_t* b) const {
  // Clearing first gives bytes 8 to 11, which no field covers, a fixed value of zero.
  memset(b, 0, kHeaderSize);
  Store(b + kHeaderTag, tag);
  Store(b + kHeaderVersion, version);
  Store(b + kHeaderWidth, width);
  Store(b + kHeaderHeight, height);
  Store(b + kHeaderFrameRate, frame_rate);
  Store(b + kHeaderInPoint, in_point);
  Store(b + kHeaderOutPoint, out_point);
  memcpy(b + kHeaderLayers, layers.bytes, kSlotSize);
}

}  // namespace lottie
