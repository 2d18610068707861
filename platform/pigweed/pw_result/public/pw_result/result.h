/*
 * Holds either a value or an error status in one object, without allocating. The raw storage
 * contains a live T exactly when status_ is OK, and constructors, assignments and Reset() all keep
 * to that rule. Accessors check the status before touching the storage.
 */
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "pw_assert/check.h"
#include "pw_status/status.h"
#include "pw_status/try.h"

namespace pw {

// A value or a non-OK status. Reading the value of an error is a failed check.
template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  // A default Result is an error, so no T has to be constructed.
  Result() : status_(Status::Unknown()) {}
  Result(Status status) : status_(status) {
    PW_CHECK(!status.ok(), "a Result cannot hold OK without a value");
  }
  Result(const T& value) : status_(OkStatus()) { new (&storage_) T(value); }
  Result(T&& value) : status_(OkStatus()) { new (&storage_) T(std::move(value)); }
  // Takes anything T can be built from. Result, Status and Status::Code are excluded so that this
  // template does not capture them ahead of the dedicated constructors.
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, Result> &&
                                                    !std::is_same_v<std::decay_t<U>, Status> &&
                                                    !std::is_same_v<std::decay_t<U>, Status::Code>>>
  Result(U&& value) : status_(OkStatus()) {
    new (&storage_) T(std::forward<U>(value));
  }
  template <typename... Args>
  explicit Result(std::in_place_t, Args&&... args) : status_(OkStatus()) {
    new (&storage_) T(std::forward<Args>(args)...);
  }

  Result(const Result& other) : status_(other.status_) {
    if (ok()) new (&storage_) T(*other.ptr());
  }
  // The source keeps its OK status and a moved-from value, which its own destructor still
  // destroys.
  Result(Result&& other) : status_(other.status_) {
    if (ok()) new (&storage_) T(std::move(*other.ptr()));
  }
  Result& operator=(const Result& other) {
    // Self-assignment must be skipped because Reset() would destroy the value about to be copied.
    if (this != &other) {
      Reset();
      status_ = other.status_;
      if (ok()) new (&storage_) T(*other.ptr());
    }
    return *this;
  }
  Result& operator=(Result&& other) {
    if (this != &other) {
      Reset();
      status_ = other.status_;
      if (ok()) new (&storage_) T(std::move(*other.ptr()));
    }
    return *this;
  }
  ~Result() { Reset(); }

  bool ok() const { return status_.ok(); }
  Status status() const { return status_; }

  T& value() & {
    CheckOk();
    return *ptr();
  }
  const T& value() const& {
    CheckOk();
    return *ptr();
  }
  T&& value() && {
    CheckOk();
    return std::move(*ptr());
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // The move is needed to select the rvalue overload of value(), since *this is an lvalue even
  // here.
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Copies the held value, leaving this Result unchanged, or converts the fallback to T.
  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? *ptr() : static_cast<T>(std::forward<U>(fallback));
  }

  void IgnoreError() const {}

 private:
  // The storage is declared as bytes, so launder is needed to get a valid pointer to the T built
  // there.
  T* ptr() { return std::launder(reinterpret_cast<T*>(&storage_)); }
  const T* ptr() const { return std::launder(reinterpret_cast<const T*>(&storage_)); }
  void CheckOk() const { PW_CHECK(ok(), "value() of a Result holding %s", status_.str()); }
  void Reset() {
    if (ok()) ptr()->~T();
    // Leaving OK behind would make a later Reset() destroy the same value twice.
    status_ = Status::Unknown();
  }

  Status status_;
  alignas(T) unsigned char storage_[sizeof(T)];
};

namespace internal {
template <typename T>
constexpr Status ConvertToStatus(const Result<T>& result) {
  return result.status();
}
// Moves the value out even though it takes an lvalue, so the argument holds a moved-from value
// afterwards.
template <typename T>
constexpr T ConvertToValue(Result<T>& result) {
  return std::move(result).value();
}
}  // namespace internal

}  // namespace pw
