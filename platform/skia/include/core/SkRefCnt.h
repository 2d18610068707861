/*
 * Objects carry their own count and delete themselves when the last reference goes. Copying an
 * sk_sp adds a reference, moving one transfers it, and building one from a raw pointer takes over
 * a reference that already exists; sk_ref_sp() adds one for a borrowed pointer. The count is
 * atomic, so separate sk_sp objects on several threads may share a target, but a single sk_sp has
 * no such protection of its own.
 */
#pragma once

// Reference counting: objects start with one reference owned by whoever made
// them; sk_sp holds one reference and drops it when it goes away.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

class SkRefCntBase {
 public:
  SkRefCntBase() : fRefCnt(1) {}
  // Virtual because unref() deletes through the base type.
  virtual ~SkRefCntBase() = default;
  SkRefCntBase(const SkRefCntBase&) = delete;
  SkRefCntBase& operator=(const SkRefCntBase&) = delete;

  bool unique() const { return fRefCnt.load(std::memory_order_acquire) == 1; }
  void ref() const { fRefCnt.fetch_add(1, std::memory_order_relaxed); }
  void unref() const {
    // fetch_sub() returns the old value, so 1 means this was the last reference. The
    // acquire-release order makes what other holders wrote before their unref() visible to the
    // destructor; ref() can be relaxed because its caller already has a live reference.
    if (fRefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  mutable std::atomic<int32_t> fRefCnt;
};

class SkRefCnt : public SkRefCntBase {};

template <typename T>
static inline T* SkSafeRef(T* obj) {
  if (obj != nullptr) obj->ref();
  return obj;
}

template <typename T>
static inline void SkSafeUnref(T* obj) {
  if (obj != nullptr) obj->unref();
}

template <typename T>
class sk_sp {
 public:
  using element_type = T;

  constexpr sk_sp() : fPtr(nullptr) {}
  constexpr sk_sp(std::nullptr_t) : fPtr(nullptr) {}
  // Needed beside the template below, since a template never counts as a copy constructor.
  sk_sp(const sk_sp<T>& that) : fPtr(SkSafeRef(that.get())) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sk_sp(const sk_sp<U>& that) : fPtr(SkSafeRef(that.get())) {}
  sk_sp(sk_sp<T>&& that) : fPtr(that.release()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sk_sp(sk_sp<U>&& that) : fPtr(that.release()) {}
  // Adopts a reference the caller owns.
  explicit sk_sp(T* obj) : fPtr(obj) {}
  ~sk_sp() { SkSafeUnref(fPtr); }

  sk_sp<T>& operator=(std::nullptr_t) {
    this->reset();
    return *this;
  }
  sk_sp<T>& operator=(const sk_sp<T>& that) {
    if (this != &that) this->reset(SkSafeRef(that.get()));
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sk_sp<T>& operator=(const sk_sp<U>& that) {
    this->reset(SkSafeRef(that.get()));
    return *this;
  }
  sk_sp<T>& operator=(sk_sp<T>&& that) {
    this->reset(that.release());
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  sk_sp<T>& operator=(sk_sp<U>&& that) {
    this->reset(that.release());
    return *this;
  }

  T& operator*() const { return *fPtr; }
  explicit operator bool() const { return fPtr != nullptr; }
  T* get() const { return fPtr; }
  T* operator->() const { return fPtr; }

  void reset(T* ptr = nullptr) {
    // The new pointer is stored before the old object is released, since that object's destructor
    // may run here and could reach this sk_sp again.
    T* old = fPtr;
    fPtr = ptr;
    SkSafeUnref(old);
  }
  // The count is untouched: the caller now owes the unref().
  [[nodiscard]] T* release() {
    T* ptr = fPtr;
    fPtr = nullptr;
    return ptr;
  }
  void swap(sk_sp<T>& that) { std::swap(fPtr, that.fPtr); }

 private:
  T* fPtr;
};

template <typename T, typename U>
inline bool operator==(const sk_sp<T>& a, const sk_sp<U>& b) {
  return a.get() == b.get();
}
template <typename T>
inline bool operator==(const sk_sp<T>& a, std::nullptr_t) {
  return !a;
}
template <typename T, typename U>
inline bool operator!=(const sk_sp<T>& a, const sk_sp<U>& b) {
  return a.get() != b.get();
}
template <typename T>
inline bool operator!=(const sk_sp<T>& a, std::nullptr_t) {
  return static_cast<bool>(a);
}

template <typename T, typename... Args>
sk_sp<T> sk_make_sp(Args&&... args) {
  // The new object already has a count of one, which sk_sp adopts without adding to it.
  return sk_sp<T>(new T(std::forward<Args>(args)...));
}

// A new reference to an object the caller does not own a reference to.
template <typename T>
sk_sp<T> sk_ref_sp(T* obj) {
  return sk_sp<T>(SkSafeRef(obj));
}
template <typename T>
sk_sp<T> sk_ref_sp(const T* obj) {
  return sk_sp<T>(const_cast<T*>(SkSafeRef(obj)));
}
