/*
 * Keeps the characters in an array inside the object, next to a count that says how many are in
 * use. Calls that lengthen the string assert that the result fits before they write. No terminator
 * is stored, so data() has to be read together with size().
 */
#pragma once

// A string of at most N characters stored inline (no heap). Exceeding the
// capacity is a failed check.

#include <cstddef>
#include <cstring>
#include <string_view>

#include "pw_assert/assert.h"

namespace pw {

template <typename T, size_t kCapacity>
class InlineBasicString {
 public:
  using value_type = T;
  using size_type = size_t;

  constexpr InlineBasicString() = default;
  InlineBasicString(const T* data, size_t size) { assign(data, size); }

  static constexpr size_t capacity() { return kCapacity; }
  static constexpr size_t max_size() { return kCapacity; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  // The caller keeps i below size(); front() likewise needs a non-empty string.
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }

  // Only the count changes; the old characters stay in data_ until overwritten.
  void clear() { size_ = 0; }
  // New characters are value-initialised.
  void resize(size_t size) {
    PW_ASSERT(size <= kCapacity);
    // Clears what an earlier, longer string left behind: after resize(2) on five characters,
    // resize(4) sets positions 2 and 3 to T().
    for (size_t i = size_; i < size; ++i) data_[i] = T();
    size_ = size;
  }
  InlineBasicString& assign(const T* data, size_t size) {
    PW_ASSERT(size <= kCapacity);
    // memmove allows data to point into this same string. The zero test keeps a null pointer with
    // size 0 away from it.
    if (size != 0) std::memmove(data_, data, size * sizeof(T));
    size_ = size;
    return *this;
  }
  InlineBasicString& append(const T* data, size_t size) {
    // Written as a subtraction because size_ + size could wrap, while size_ never exceeds
    // kCapacity. With capacity 8 and 5 in use, up to 3 more fit.
    PW_ASSERT(size <= kCapacity - size_);
    if (size != 0) std::memmove(data_ + size_, data, size * sizeof(T));
    size_ += size;
    return *this;
  }
  void push_back(T value) {
    PW_ASSERT(size_ < kCapacity);
    data_[size_++] = value;
  }

 private:
  size_t size_ = 0;
  T data_[kCapacity] = {};
};

template <size_t kCapacity>
using InlineString = InlineBasicString<char, kCapacity>;

}  // namespace pw
