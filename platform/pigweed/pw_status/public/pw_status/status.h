/*
 * Gives status codes a C enum and a small C++ value type that wraps one code. The named factories
 * build a Status from a code and the predicates test that same code, all constexpr, so both work
 * at compile time. Text comes from pw_StatusString, which str() calls with the stored code.
 * internal::ConvertToStatus is an overload set that lets PW_TRY accept different result types
 * through one name.
 */
#pragma once

#include <cstdint>

extern "C" {
// The 17 standard status codes, numbered 0-16.
typedef enum {
  PW_STATUS_OK = 0,
  PW_STATUS_CANCELLED = 1,
  PW_STATUS_UNKNOWN = 2,
  PW_STATUS_INVALID_ARGUMENT = 3,
  PW_STATUS_DEADLINE_EXCEEDED = 4,
  PW_STATUS_NOT_FOUND = 5,
  PW_STATUS_ALREADY_EXISTS = 6,
  PW_STATUS_PERMISSION_DENIED = 7,
  PW_STATUS_RESOURCE_EXHAUSTED = 8,
  PW_STATUS_FAILED_PRECONDITION = 9,
  PW_STATUS_ABORTED = 10,
  PW_STATUS_OUT_OF_RANGE = 11,
  PW_STATUS_UNIMPLEMENTED = 12,
  PW_STATUS_INTERNAL = 13,
  PW_STATUS_UNAVAILABLE = 14,
  PW_STATUS_DATA_LOSS = 15,
  PW_STATUS_UNAUTHENTICATED = 16,
  // Shares the value 16 with the code before it, so a switch cannot have a case for both. It has
  // to move when a code is added at the end.
  PW_STATUS_LAST_ = PW_STATUS_UNAUTHENTICATED,
} pw_Status;

// Returns a string literal and never null: a value outside the enum gives "INVALID STATUS". The
// caller must not free it.
const char* pw_StatusString(pw_Status status);
}

namespace pw {

// With nodiscard on the class, a call that returns a Status and drops it draws a compiler warning;
// IgnoreError() is the explicit way to drop one.
class [[nodiscard]] Status {
 public:
  using Code = pw_Status;

  // Deliberately not explicit: the factories below return a bare code and rely on this conversion,
  // as does comparing a Status with a pw_Status. Without an argument the result is OK.
  constexpr Status(Code code = PW_STATUS_OK) : code_(code) {}
  constexpr Status(const Status&) = default;
  constexpr Status& operator=(const Status&) = default;

  [[nodiscard]] static constexpr Status Cancelled() { return PW_STATUS_CANCELLED; }
  [[nodiscard]] static constexpr Status Unknown() { return PW_STATUS_UNKNOWN; }
  [[nodiscard]] static constexpr Status InvalidArgument() { return PW_STATUS_INVALID_ARGUMENT; }
  [[nodiscard]] static constexpr Status DeadlineExceeded() { return PW_STATUS_DEADLINE_EXCEEDED; }
  [[nodiscard]] static constexpr Status NotFound() { return PW_STATUS_NOT_FOUND; }
  [[nodiscard]] static constexpr Status AlreadyExists() { return PW_STATUS_ALREADY_EXISTS; }
  [[nodiscard]] static constexpr Status PermissionDenied() { return PW_STATUS_PERMISSION_DENIED; }
  [[nodiscard]] static constexpr Status ResourceExhausted() { return PW_STATUS_RESOURCE_EXHAUSTED; }
  [[nodiscard]] static constexpr Status FailedPrecondition() {
    return PW_STATUS_FAILED_PRECONDITION;
  }
  [[nodiscard]] static constexpr Status Aborted() { return PW_STATUS_ABORTED; }
  [[nodiscard]] static constexpr Status OutOfRange() { return PW_STATUS_OUT_OF_RANGE; }
  [[nodiscard]] static constexpr Status Unimplemented() { return PW_STATUS_UNIMPLEMENTED; }
  [[nodiscard]] static constexpr Status Internal() { return PW_STATUS_INTERNAL; }
  [[nodiscard]] static constexpr Status Unavailable() { return PW_STATUS_UNAVAILABLE; }
  [[nodiscard]] static constexpr Status DataLoss() { return PW_STATUS_DATA_LOSS; }
  [[nodiscard]] static constexpr Status Unauthenticated() { return PW_STATUS_UNAUTHENTICATED; }

  constexpr Code code() const { return code_; }
  constexpr bool ok() const { return code_ == PW_STATUS_OK; }
  constexpr bool IsCancelled() const { return code_ == PW_STATUS_CANCELLED; }
  constexpr bool IsUnknown() const { return code_ == PW_STATUS_UNKNOWN; }
  constexpr bool IsInvalidArgument() const { return code_ == PW_STATUS_INVALID_ARGUMENT; }
  constexpr bool IsDeadlineExceeded() const { return code_ == PW_STATUS_DEADLINE_EXCEEDED; }
  constexpr bool IsNotFound() const { return code_ == PW_STATUS_NOT_FOUND; }
  constexpr bool IsAlreadyExists() const { return code_ == PW_STATUS_ALREADY_EXISTS; }
  constexpr bool IsPermissionDenied() const { return code_ == PW_STATUS_PERMISSION_DENIED; }
  constexpr bool IsResourceExhausted() const { return code_ == PW_STATUS_RESOURCE_EXHAUSTED; }
  constexpr bool IsFailedPrecondition() const { return code_ == PW_STATUS_FAILED_PRECONDITION; }
  constexpr bool IsAborted() const { return code_ == PW_STATUS_ABORTED; }
  constexpr bool IsOutOfRange() const { return code_ == PW_STATUS_OUT_OF_RANGE; }
  constexpr bool IsUnimplemented() const { return code_ == PW_STATUS_UNIMPLEMENTED; }
  constexpr bool IsInternal() const { return code_ == PW_STATUS_INTERNAL; }
  constexpr bool IsUnavailable() const { return code_ == PW_STATUS_UNAVAILABLE; }
  constexpr bool IsDataLoss() const { return code_ == PW_STATUS_DATA_LOSS; }
  constexpr bool IsUnauthenticated() const { return code_ == PW_STATUS_UNAUTHENTICATED; }

  // Keeps the first error: an OK status takes `other`, an error stays.
  constexpr void Update(Status other) {
    // Update(NotFound()) and then Update(Internal()) leaves NOT_FOUND. An OK argument never
    // changes the outcome, so a run of steps can be folded into one status.
    if (ok()) code_ = other.code();
  }
  // Explicitly ignores the status.
  constexpr void IgnoreError() const {}

  // Points at static text, so the result stays valid after this Status is gone.
  const char* str() const { return pw_StatusString(code_); }

 private:
  Code code_;
};

[[nodiscard]] constexpr Status OkStatus() { return Status(); }

// Equality rests on the code alone. Thanks to the implicit constructor, either side may be a raw
// pw_Status.
constexpr bool operator==(const Status& a, const Status& b) { return a.code() == b.code(); }
constexpr bool operator!=(const Status& a, const Status& b) { return a.code() != b.code(); }

namespace internal {
// The identity case of the overload set. Another result type joins in by adding its own overload
// in this namespace, as StatusWithSize does.
constexpr Status ConvertToStatus(Status s) { return s; }
}  // namespace internal

}  // namespace pw
