#pragma once

// The checksum of a key-value store entry: an algorithm that accumulates
// bytes and ends in a state of up to four bytes, stored in the entry.

#include <cstddef>

#include "pw_span/span.h"
#include "pw_status/status.h"

namespace pw::kvs {

class ChecksumAlgorithm {
 public:
  static constexpr size_t kMaxStateBytes = 4;

  virtual ~ChecksumAlgorithm() = default;

  virtual void Reset() = 0;
  virtual void Update(span<const std::byte> data) = 0;
  // The checksum of everything since the last Reset.
  span<const std::byte> Finish() {
    Finalize();
    return state_;
  }
  size_t size_bytes() const { return state_.size(); }
  // OK when `checksum` starts with the finished state, else DATA_LOSS.
  Status Verify(span<const std::byte> checksum) const;

 protected:
  explicit constexpr ChecksumAlgorithm(span<const std::byte> state) : state_(state) {}

 private:
  virtual void Finalize() {}

  span<const std::byte> state_;
};

}  // namespace pw::kvs
