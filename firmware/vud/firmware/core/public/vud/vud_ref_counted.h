#pragma once

// Reference-counted framework objects and the intrusive pointer that holds
// them. An object starts with one reference, which its first pointer adopts;
// the last release runs Deinit() and then deletes the object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pw_assert/check.h"
#include "vud/vud_mem.h"

namespace vud {

class VudRefCounted : public VudBase {
 public:
  VudRefCounted() = default;
  VudRefCounted(const VudRefCounted&) = delete;
  VudRefCounted& operator=(const VudRefCounted&) = delete;
  virtual ~VudRefCounted() = default;

  // Releases what the object holds; runs once, before the last release
  // deletes it.
  virtual void Deinit() {}

  void AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Deinit();
      delete this;
    }
  }
  uint32_t ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> ref_count_{1};
};

}  // namespace vud

namespace refcount {

enum RefTakingMode : uint8_t {
  kAddRef = 0,    // the pointer takes a reference of its own
  kAdoptRef = 1,  // the pointer adopts the caller's reference
};

template <typename T>
class reffed_ptr {
 public:
  constexpr reffed_ptr() = default;
  constexpr reffed_ptr(std::nullptr_t) {}
  reffed_ptr(T* p, RefTakingMode mode) { reset(p, mode); }
  reffed_ptr(const reffed_ptr& other) { reset(other.ptr_, kAddRef); }
  reffed_ptr(reffed_ptr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  template <typename U>
  reffed_ptr(const reffed_ptr<U>& other) {
    reset(other.get(), kAddRef);
  }
  template <typename U>
  reffed_ptr(reffed_ptr<U>&& other) noexcept : ptr_(other.release()) {}
  ~reffed_ptr() {
    if (ptr_ != nullptr) ptr_->Unref();
  }

  reffed_ptr& operator=(const reffed_ptr& other) {
    reset(other.ptr_, kAddRef);
    return *this;
  }
  reffed_ptr& operator=(reffed_ptr&& other) noexcept {
    if (this != &other) {
      T* old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      if (old != nullptr) old->Unref();
    }
    return *this;
  }
  reffed_ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Takes a reference on `p` (kAddRef) or adopts the caller's, stores it and
  // then releases the previous object.
  void reset(T* p = nullptr, RefTakingMode mode = kAddRef) {
    if (p != nullptr && mode == kAddRef) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old != nullptr) old->Unref();
  }
  // Hands the reference to the caller.
  T* release() { return std::exchange(ptr_, nullptr); }

  T* get() const { return ptr_; }
  T* operator->() const {
    PW_CHECK(ptr_ != nullptr);
    return ptr_;
  }
  T& operator*() const {
    PW_CHECK(ptr_ != nullptr);
    return *ptr_;
  }
  explicit operator bool() const { return ptr_ != nullptr; }

  friend bool operator==(const reffed_ptr& a, const reffed_ptr& b) { return a.ptr_ == b.ptr_; }
  friend bool operator==(const reffed_ptr& a, std::nullptr_t) { return a.ptr_ == nullptr; }

 private:
  T* ptr_ = nullptr;
};

template <typename T>
reffed_ptr<T> AdoptRef(T* p) {
  return reffed_ptr<T>(p, kAdoptRef);
}

}  // namespace refcount
