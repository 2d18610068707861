#pragma once

// Inputs of the framework's request fuzz targets: a sequence of records,
// each a selector byte (which request), a 16-bit little-endian length and
// that many payload bytes (cut short at the end of the input).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vud::testing {

struct FuzzRecord {
  uint8_t selector = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class FuzzRecordReader {
 public:
  // At most `max_records` records are read from one input.
  FuzzRecordReader(const uint8_t* data, size_t size, int max_records)
      : data_(data), size_(size), left_(max_records) {}

  bool Next(FuzzRecord* out) {
    if (size_ == 0 || left_ <= 0) return false;
    --left_;
    out->selector = data_[0];
    size_t n = 0;
    if (size_ >= 3) n = size_t{data_[1]} | size_t{data_[2]} << 8;
    const size_t header = size_ >= 3 ? 3 : size_;
    data_ += header;
    size_ -= header;
    if (n > size_) n = size_;
    out->data = data_;
    out->size = n;
    data_ += n;
    size_ -= n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  int left_;
};

// Hands each record of an input (at most 16) to `deliver` as a request of
// the type its selector picks from `types`, with ids counting from 1:
// deliver(type, id, data, size).
template <size_t N, typename Deliver>
void ForEachFuzzRequest(const uint8_t* data, size_t size, const int32_t (&types)[N],
                        Deliver&& deliver) {
  FuzzRecordReader records(data, size, 16);
  FuzzRecord r;
  int32_t req_id = 0;
  while (records.Next(&r)) deliver(types[r.selector % N], ++req_id, r.data, r.size);
}

// A record as the seed programs write it.
inline std::vector<uint8_t> FuzzRecordBytes(uint8_t selector, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(3 + payload.size());
  out[0] = selector;
  out[1] = static_cast<uint8_t>(payload.size());
  out[2] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), out.begin() + 3);
  return out;
}

}  // namespace vud::testing
