#pragma once

// Errors of the vibrator service: a message and the chain of causes below
// it, each layer adding one line of context. Result<T> carries a value or an
// Error; Result<void> only success or an Error.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vibhal {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // A new error whose message is `context` and whose cause is this one.
  Error Context(std::string context) && {
    chain_.insert(chain_.begin(), std::move(context));
    return std::move(*this);
  }
  const std::string& message() const { return chain_.front(); }
  // The message, then each cause, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // "message: cause: cause ...".
  std::string ToString() const;

 private:
  std::vector<std::string> chain_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit like a return value
  Result(Error error) : value_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(value_); }
  T& value() { return std::get<T>(value_); }
  const T& value() const { return std::get<T>(value_); }
  Error& error() { return std::get<Error>(value_); }
  const Error& error() const { return std::get<Error>(value_); }

 private:
  std::variant<T, Error> value_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  Error& error() { return *error_; }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace vibhal
