#pragma once

// Allocation-free JSON writers over a caller's buffer. The text is always
// NUL-terminated valid JSON: a member, element or value that does not fit is
// dropped, and the writer's status becomes RESOURCE_EXHAUSTED (sticky; the
// last operation's status is kept apart).
//
// Objects are "{" members joined by ", " "}", each `"key": value`; arrays
// "[" values joined by ", " "]". Strings escape the double quote and the
// backslash, write bytes 8, 9, 10, 12, 13 as \b \t \n \f \r and every other
// byte outside 0x20-0x7E as \u00xx; floats have four decimals, rounded half
// up.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "pw_status/status.h"

namespace xrb::util {

// Decimal text of `value` into `buffer`; the number of characters, or 0 when
// it does not fit (with its NUL).
size_t IntToString(int64_t value, char* buffer, size_t size);
size_t IntToString(uint64_t value, char* buffer, size_t size);
// Sign, integer part, "." and four decimals rounded half up ("-2.5000").
size_t FloatToString(double value, char* buffer, size_t size);
// Standard Base64 with padding; the number of characters, or 0 when the
// text and its NUL do not fit.
size_t Base64Encode(const void* data, size_t length, char* buffer, size_t size);
constexpr size_t Base64EncodedSize(size_t length) { return (length + 2) / 3 * 4; }

class Json {
 public:
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;

  const char* c_str() const { return buffer_; }
  std::string_view view() const { return std::string_view(buffer_, length_); }
  size_t size() const { return length_; }
  pw::Status status() const { return status_; }
  pw::Status last_status() const { return last_status_; }

 protected:
  // `size` counts the terminating NUL.
  Json(char* buffer, size_t size, std::string_view initial);

  // The whole text becomes `initial` ("null", "{}", "[]"); statuses reset.
  void Reset(std::string_view initial);

  // A value, written by the Write overloads below.
  template <typename T>
  void Set(const T& value) {
    const size_t before = length_;
    length_ = 0;
    if (!Write(value)) {
      length_ = before;
      Reset("null");
      Fail(pw::Status::ResourceExhausted());
      return;
    }
    Terminate();
    Succeed();
  }

  // A member of an object (`key` non-null) or an element of an array.
  template <typename T>
  void Insert(const char* key, const T& value) {
    size_t before = 0;
    if (!OpenContainer(key, before)) return;
    if (!Write(value)) {
      CloseContainer(before, false);
      return;
    }
    CloseContainer(before, true);
  }

 private:
  bool WriteRaw(std::string_view text);
  bool WriteString(std::string_view text);
  bool Write(std::nullptr_t) { return WriteRaw("null"); }
  bool Write(bool value) { return WriteRaw(value ? "true" : "false"); }
  bool Write(const char* value) { return value == nullptr ? Write(nullptr) : WriteString(value); }
  bool Write(std::string_view value) { return WriteString(value); }
  bool Write(pw::Status value) { return WriteInteger(static_cast<int64_t>(value.code())); }
  bool Write(const Json& value) { return WriteRaw(value.view()); }
  bool Write(float value) { return WriteFloat(value); }
  bool Write(double value) { return WriteFloat(value); }
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  bool Write(T value) {
    if constexpr (std::is_signed_v<T>) {
      return WriteInteger(static_cast<int64_t>(value));
    } else {
      return WriteUnsigned(static_cast<uint64_t>(value));
    }
  }
  bool WriteInteger(int64_t value);
  bool WriteUnsigned(uint64_t value);
  bool WriteFloat(double value);

  bool OpenContainer(const char* key, size_t& before);
  void CloseContainer(size_t before, bool ok);
  void Terminate();
  void Succeed() { last_status_ = pw::OkStatus(); }
  void Fail(pw::Status status);

  char* buffer_;
  size_t capacity_;  // characters, without the NUL
  size_t length_ = 0;
  pw::Status status_;
  pw::Status last_status_;
};

// Any one JSON value; starts as null.
class JsonBuilder : public Json {
 public:
  JsonBuilder(char* buffer, size_t size) : Json(buffer, size, "null") {}

  void StartObject() { Reset("{}"); }
  void StartArray() { Reset("[]"); }
  void clear() { Reset("null"); }

  template <typename T>
  void Set(const T& value) {
    Json::Set(value);
  }
  // When the builder holds an object.
  template <typename T>
  void Add(const char* key, const T& value) {
    Insert(key, value);
  }
  // When the builder holds an array.
  template <typename T>
  void Append(const T& value) {
    Insert(nullptr, value);
  }
};

class JsonObject : public Json {
 public:
  JsonObject(char* buffer, size_t size) : Json(buffer, size, "{}") {}

  void clear() { Reset("{}"); }
  template <typename T>
  void Add(const char* key, const T& value) {
    Insert(key, value);
  }
};

class JsonArray : public Json {
 public:
  JsonArray(char* buffer, size_t size) : Json(buffer, size, "[]") {}

  void clear() { Reset("[]"); }
  template <typename T>
  void Append(const T& value) {
    Insert(nullptr, value);
  }
};

class JsonValue : public Json {
 public:
  JsonValue(char* buffer, size_t size) : Json(buffer, size, "null") {}

  template <typename T>
  void Set(const T& value) {
    Json::Set(value);
  }
};

template <size_t kSize>
struct JsonStorage {
  char storage[kSize];
};

// A writer `T` with its own N-byte buffer.
template <size_t kSize, typename T>
class GenericJsonBuffer : private JsonStorage<kSize>, public T {
 public:
  GenericJsonBuffer() : T(JsonStorage<kSize>::storage, kSize) {}
};

}  // namespace xrb::util
