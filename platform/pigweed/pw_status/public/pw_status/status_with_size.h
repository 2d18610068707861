#pragma once

// A status and a byte count in one value: what an operation that moves bytes
// returns (how many it moved, also when it failed part-way).

#include <cstddef>

#include "pw_status/status.h"

namespace pw {

class [[nodiscard]] StatusWithSize {
 public:
  constexpr StatusWithSize(size_t size = 0) : status_(OkStatus()), size_(size) {}
  constexpr StatusWithSize(Status status, size_t size) : status_(status), size_(size) {}

  [[nodiscard]] static constexpr StatusWithSize InvalidArgument(size_t size = 0) {
    return {Status::InvalidArgument(), size};
  }
  [[nodiscard]] static constexpr StatusWithSize NotFound(size_t size = 0) {
    return {Status::NotFound(), size};
  }
  [[nodiscard]] static constexpr StatusWithSize ResourceExhausted(size_t size = 0) {
    return {Status::ResourceExhausted(), size};
  }
  [[nodiscard]] static constexpr StatusWithSize OutOfRange(size_t size = 0) {
    return {Status::OutOfRange(), size};
  }
  [[nodiscard]] static constexpr StatusWithSize DataLoss(size_t size = 0) {
    return {Status::DataLoss(), size};
  }
  [[nodiscard]] static constexpr StatusWithSize FailedPrecondition(size_t size = 0) {
    return {Status::FailedPrecondition(), size};
  }

  constexpr Status status() const { return status_; }
  constexpr size_t size() const { return size_; }
  constexpr bool ok() const { return status_.ok(); }
  constexpr void IgnoreError() const {}

 private:
  Status status_;
  size_t size_;
};

namespace internal {
constexpr Status ConvertToStatus(StatusWithSize s) { return s.status(); }
}  // namespace internal

}  // namespace pw
