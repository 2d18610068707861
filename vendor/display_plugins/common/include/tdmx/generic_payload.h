#pragma once

// The one container of every value that crosses tdmx::GenericIntf: an owned
// array of records of one type, the element size acting as the type tag.
// Not thread safe; a payload belongs to one caller at a time.

#include <cstdint>
#include <cstring>
#include <new>

#include "tdmx/debug_log.h"
#include "tdmx/result.h"

namespace tdmx {

class GenericPayload {
 public:
  GenericPayload() = default;
  // A copy holds its own copy of the elements and carries the copied flag.
  GenericPayload(const GenericPayload& other) { CopyPayload(other); }
  GenericPayload& operator=(const GenericPayload& other) {
    if (this != &other) {
      CopyPayload(other);
    }
    return *this;
  }
  ~GenericPayload() { Clear(); }

  // Fills an empty payload with one value-initialised T; `out` points at it.
  // A payload that holds data is left as it is: `out` null, kAlready.
  template <typename T>
  int CreatePayload(T*& out) {
    if (data_ != nullptr) {
      out = nullptr;
      return kAlready;
    }
    T* element = new T();
    element_size_ = sizeof(T);
    data_ = element;
    count_ = 1;
    release_ = [](void* data) { delete static_cast<T*>(data); };
    out = element;
    return kOk;
  }

  // The array form: `count` value-initialised elements (at least one).
  template <typename T>
  int CreatePayload(T*& out, uint32_t count) {
    if (data_ != nullptr || count == 0) {
      out = nullptr;
      return data_ != nullptr ? kAlready : kInvalid;
    }
    T* elements = new T[count]();
    element_size_ = sizeof(T);
    data_ = elements;
    count_ = count;
    release_ = [](void* data) { delete[] static_cast<T*>(data); };
    out = elements;
    return kOk;
  }

  // Typed read. kInvalid (nothing logged) for a null `count` or another
  // element size; kNoData with a message to the debug handler when empty. A
  // payload never filled has no size yet and reads as empty for every type.
  template <typename T>
  int GetPayload(T*& out, uint32_t* count) const {
    if (count == nullptr || (element_size_ != 0 && element_size_ != sizeof(T))) {
      out = nullptr;
      return kInvalid;
    }
    out = static_cast<T*>(data_);
    *count = 0;
    if (data_ == nullptr) {
      if (copied_) {
        DebugError("GenericPayload::%s:Payload was not properlycopied via CopyPayload",
                   "GetPayload");
      } else {
        DebugError("GenericPayload::%s:Payload was not properlycreated via CreatePayload",
                   "GetPayload");
      }
      return kNoData;
    }
    *count = count_;
    return kOk;
  }

  // Untyped read for a reader whose records vary in size (element_size()
  // gives it): GetPayload's checks and messages, the size check aside.
  int GetRawPayload(uint8_t*& out, uint32_t* count) const {
    if (count == nullptr) {
      out = nullptr;
      return kInvalid;
    }
    out = static_cast<uint8_t*>(data_);
    *count = 0;
    if (data_ == nullptr) {
      DebugError(copied_ ? "GenericPayload::%s:Payload was not properlycopied via CopyPayload"
                         : "GenericPayload::%s:Payload was not properlycreated via CreatePayload",
                 "GetPayload");
      return kNoData;
    }
    *count = count_;
    return kOk;
  }

  // Makes this payload hold a byte copy of the other's elements (the records
  // that travel in payloads are plain records).
  int CopyPayload(const GenericPayload& other) {
    Clear();
    copied_ = true;
    element_size_ = other.element_size_;
    if (other.data_ == nullptr) {
      return kOk;
    }
    size_t bytes = size_t{other.element_size_} * other.count_;
    auto* copy = new uint8_t[bytes];
    memcpy(copy, other.data_, bytes);
    data_ = copy;
    count_ = other.count_;
    release_ = [](void* data) { delete[] static_cast<uint8_t*>(data); };
    return kOk;
  }

  uint32_t element_size() const { return element_size_; }
  bool copied() const { return copied_; }

 private:
  void Clear() {
    if (data_ != nullptr && release_ != nullptr) {
      release_(data_);
    }
    data_ = nullptr;
    count_ = 0;
    release_ = nullptr;
  }

  uint32_t element_size_ = 0;
  void* data_ = nullptr;
  uint32_t count_ = 0;
  void (*release_)(void*) = nullptr;
  bool copied_ = false;
};

}  // namespace tdmx
