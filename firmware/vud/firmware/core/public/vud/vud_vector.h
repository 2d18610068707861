#pragma once

// A vector that allocates through the framework allocator from the heap
// named by its template argument. Growth is exact, never geometric: every
// operation that needs more room reallocates to exactly the size asked for.
// Fallible operations return a VudErr and leave the vector unchanged on
// failure. Not synchronised; owners lock.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "vud/vud_err.h"
#include "vud/vud_mem.h"

namespace vud {

class VudVectorBase {
 public:
  VudVectorBase(const VudVectorBase&) = delete;
  VudVectorBase& operator=(const VudVectorBase&) = delete;
  virtual ~VudVectorBase() = default;

  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

 protected:
  VudVectorBase() = default;

  // Reallocates to exactly `n` elements of `elem_size` bytes (n >= size).
  VudErr ReserveStorage(uint32_t n, uint32_t elem_size, VudHeapEnum heap);
  VudErr ResizeStorage(uint32_t n, uint32_t elem_size, VudHeapEnum heap);
  // Destroys every element and frees the storage.
  void ReleaseStorage(uint32_t elem_size);

  virtual void ConstructElem(void* slot) = 0;
  virtual void DestroyElem(void* slot) = 0;
  virtual void MoveElem(void* src, void* dst) = 0;

  void* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

template <typename T, VudHeapEnum kHeap = kVudHeapMain>
class VudVector : public VudVectorBase {
 public:
  VudVector() = default;
  ~VudVector() override { ReleaseStorage(sizeof(T)); }

  VudErr reserve(uint32_t n) { return ReserveStorage(n, sizeof(T), kHeap); }
  VudErr resize(uint32_t n) { return ResizeStorage(n, sizeof(T), kHeap); }

  VudErr push_back(const T& x) {
    // `x` may live in this vector, whose storage the resize replaces.
    if (Contains(&x)) {
      T copy(x);
      return push_back(std::move(copy));
    }
    const VudErr err = resize(size_ + 1);
    if (err != kErrNone) return err;
    data()[size_ - 1] = x;
    return kErrNone;
  }
  VudErr push_back(T&& x) {
    if (Contains(&x)) {
      T moved(std::move(x));
      return push_back(std::move(moved));
    }
    const VudErr err = resize(size_ + 1);
    if (err != kErrNone) return err;
    data()[size_ - 1] = std::move(x);
    return kErrNone;
  }

  VudErr erase(uint32_t index) {
    if (index >= size_) return kErrOutOfRange;
    T* elements = data();
    for (uint32_t i = index; i + 1 < size_; ++i) elements[i] = std::move(elements[i + 1]);
    return resize(size_ - 1);
  }

  void clear() { (void)resize(0); }

  T& operator[](uint32_t i) { return data()[i]; }
  const T& operator[](uint32_t i) const { return data()[i]; }
  T* data() { return static_cast<T*>(data_); }
  const T* data() const { return static_cast<const T*>(data_); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 protected:
  void ConstructElem(void* slot) override {
    std::memset(slot, 0, sizeof(T));
    new (slot) T();
  }
  void DestroyElem(void* slot) override { static_cast<T*>(slot)->~T(); }
  void MoveElem(void* src, void* dst) override {
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(dst, src, sizeof(T));
    } else {
      new (dst) T(std::move(*static_cast<T*>(src)));
      static_cast<T*>(src)->~T();
    }
  }

 private:
  bool Contains(const T* p) const {
    const T* first = static_cast<const T*>(data_);
    return first != nullptr && p >= first && p < first + capacity_;
  }
};

}  // namespace vud
