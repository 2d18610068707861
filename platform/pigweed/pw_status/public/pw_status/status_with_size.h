/*
 * Carries a Status and a count side by side, with neither derived from the other, so an error may
 * hold a non-zero size. A bare count converts to an OK result, while the factories pair an error
 * with the count reached. PW_TRY can take the type through the ConvertToStatus overload, which
 * passes on the status alone.
 */
#pragma once

// A status and a byte count in one value: what an operation that moves
// bytes returns, so a failure still says how far it got.

#include <cstddef>

#include "pw_status/status.h"

namespace pw {

class [[nodiscard]] StatusWithSize {
 public:
  // Implicit, so a function can end with "return n;" and report OK with n bytes. The default is OK
  // with size 0.
  constexpr StatusWithSize(size_t size = 0) : status_(OkStatus()), size_(size) {}
  constexpr StatusWithSize(Status status, size_t size = 0) : status_(status), size_(size) {}

  static constexpr StatusWithSize Cancelled(size_t size = 0) { return {Status::Cancelled(), size}; }
  static constexpr StatusWithSize InvalidArgument(size_t size = 0) {
    return {Status::InvalidArgument(), size};
  }
  static constexpr StatusWithSize DeadlineExceeded(size_t size = 0) {
    return {Status::DeadlineExceeded(), size};
  }
  static constexpr StatusWithSize NotFound(size_t size = 0) { return {Status::NotFound(), size}; }
  static constexpr StatusWithSize ResourceExhausted(size_t size = 0) {
    return {Status::ResourceExhausted(), size};
  }
  static constexpr StatusWithSize OutOfRange(size_t size = 0) {
    return {Status::OutOfRange(), size};
  }
  static constexpr StatusWithSize DataLoss(size_t size = 0) { return {Status::DataLoss(), size}; }
  static constexpr StatusWithSize FailedPrecondition(size_t size = 0) {
    return {Status::FailedPrecondition(), size};
  }
  static constexpr StatusWithSize Internal(size_t size = 0) { return {Status::Internal(), size}; }
  static constexpr StatusWithSize Unimplemented(size_t size = 0) {
    return {Status::Unimplemented(), size};
  }

  constexpr Status status() const { return status_; }
  constexpr size_t size() const { return size_; }
  // Looks at the status only: DataLoss(12) is not ok, although size() is 12.
  constexpr bool ok() const { return status_.ok(); }
  constexpr void IgnoreError() const {}

 private:
  Status status_;
  size_t size_;
};

namespace internal {
// The size is lost here, so a caller that needs the count after a failure must read size() before
// using PW_TRY.
constexpr Status ConvertToStatus(StatusWithSize s) { return s.status(); }
}  // namespace internal

}  // namespace pw
