/*
 * Splits the ring into a generic base, which does the work through a pointer, a capacity, a head
 * index and a count, and a sized class that supplies the bytes. An element is addressed by its
 * logical index from the front, and RawSlot maps that to a physical slot relative to head_, so
 * pushes and pops at either end move no other element. Adding constructs the element in raw bytes
 * before the counters change; removing destroys it before they change. Iterators hold a logical
 * index and read through the checked operator[].
 */
#pragma once

// pw::InlineDeque<T, N> / pw::BasicInlineDeque<T, SizeType, N>: a
// double-ended ring of up to N elements stored inline. Adding to a full
// deque or taking from an empty one is fatal. Indexing and iteration run
// from the front (oldest) to the back. Without a capacity the type refers to
// a deque of any capacity.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "pw_assert/assert.h"

namespace pw {
namespace containers::internal {

inline constexpr size_t kGenericSized = static_cast<size_t>(-1);

// Storage placed before the generic part, so the generic part can be
// constructed with a pointer to it.
template <typename T, size_t kCapacity>
struct RingStorage {
  T* data() { return reinterpret_cast<T*>(bytes); }
  // Raw bytes, so no T is constructed until the ring places one. The conditional keeps the array
  // length legal when kCapacity is 0.
  alignas(T) std::byte bytes[sizeof(T) * (kCapacity > 0 ? kCapacity : 1)];
};

// Holds a position, not an address, so the container handles wrap-around and dereferencing end()
// fails its index check. After a pop_front the same iterator refers to the following element.
template <typename Container, typename T>
class RingIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = std::remove_cv_t<T>;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  constexpr RingIterator() = default;
  constexpr RingIterator(Container* container, size_t index)
      : container_(container), index_(index) {}

  T& operator*() const { return (*container_)[index_]; }
  T* operator->() const { return &(*container_)[index_]; }
  RingIterator& operator++() {
    ++index_;
    return *this;
  }
  RingIterator operator++(int) {
    RingIterator previous = *this;
    ++index_;
    return previous;
  }
  RingIterator& operator--() {
    --index_;
    return *this;
  }
  RingIterator operator--(int) {
    RingIterator previous = *this;
    --index_;
    return previous;
  }
  friend bool operator==(const RingIterator& a, const RingIterator& b) {
    return a.container_ == b.container_ && a.index_ == b.index_;
  }
  friend bool operator!=(const RingIterator& a, const RingIterator& b) { return !(a == b); }

 private:
  Container* container_ = nullptr;
  size_t index_ = 0;
};

}  // namespace containers::internal

template <typename T, typename SizeType, size_t kCapacity = containers::internal::kGenericSized>
class BasicInlineDeque;

template <typename T, typename SizeType>
class BasicInlineDeque<T, SizeType, containers::internal::kGenericSized> {
 public:
  using value_type = T;
  using size_type = SizeType;
  using reference = T&;
  using const_reference = const T&;
  using iterator = containers::internal::RingIterator<BasicInlineDeque, T>;
  using const_iterator = containers::internal::RingIterator<const BasicInlineDeque, const T>;

  BasicInlineDeque(const BasicInlineDeque&) = delete;
  // Copies element by element, so the two capacities may differ; a source with more elements than
  // fit here is fatal partway through. The self check matters because clear() would destroy the
  // source.
  BasicInlineDeque& operator=(const BasicInlineDeque& other) {
    if (this != &other) {
      clear();
      for (const T& item : other) push_back(item);
    }
    return *this;
  }

  reference operator[](size_type index) { return *Slot(Checked(index)); }
  const_reference operator[](size_type index) const {
    // The const_cast only reaches the non-const Slot, which computes an address and changes
    // nothing.
    return *const_cast<BasicInlineDeque*>(this)->Slot(Checked(index));
  }
  reference at(size_type index) { return (*this)[index]; }
  const_reference at(size_type index) const { return (*this)[index]; }
  reference front() { return (*this)[0]; }
  const_reference front() const { return (*this)[0]; }
  reference back() {
    // Checked before the subtraction, which on an empty deque would give 65535 for a uint16_t
    // size.
    PW_ASSERT(count_ > 0);
    return (*this)[static_cast<size_type>(count_ - 1)];
  }
  const_reference back() const {
    PW_ASSERT(count_ > 0);
    return (*this)[static_cast<size_type>(count_ - 1)];
  }

  iterator begin() { return iterator(this, 0); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator cbegin() const { return begin(); }
  iterator end() { return iterator(this, count_); }
  const_iterator end() const { return const_iterator(this, count_); }
  const_iterator cend() const { return end(); }

  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == capacity_; }
  size_type size() const { return count_; }
  size_type capacity() const { return capacity_; }
  size_type max_size() const { return capacity_; }

  // Destroys from back to front. head_ stays where it was, so the next element may start in the
  // middle of the storage.
  void clear() {
    while (!empty()) pop_back();
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void push_front(const T& value) { emplace_front(value); }
  void push_front(T&& value) { emplace_front(std::move(value)); }

  template <typename... Args>
  reference emplace_back(Args&&... args) {
    PW_ASSERT(!full());
    // With room left, the slot at index count_ holds no live element. count_ grows only after
    // construction, so a throwing constructor leaves the deque unchanged.
    T* item = new (RawSlot(count_)) T(std::forward<Args>(args)...);
    ++count_;
    return *item;
  }
  template <typename... Args>
  reference emplace_front(Args&&... args) {
    PW_ASSERT(!full());
    // Steps back one slot, wrapping from 0 to capacity_ - 1. It stays in a local until the element
    // is built, so a throwing constructor leaves head_ alone.
    const size_type head =
        head_ == 0 ? static_cast<size_type>(capacity_ - 1) : static_cast<size_type>(head_ - 1);
    T* item = new (&data_[head]) T(std::forward<Args>(args)...);
    head_ = head;
    ++count_;
    return *item;
  }

  void pop_front() {
    PW_ASSERT(!empty());
    // Must come before head_ moves, because Slot(0) is found from head_. With capacity 4 and head_
    // 3, the head then wraps to 0.
    Slot(0)->~T();
    head_ = static_cast<size_type>((head_ + 1) % capacity_);
    --count_;
  }
  void pop_back() {
    PW_ASSERT(!empty());
    Slot(static_cast<size_type>(count_ - 1))->~T();
    --count_;
  }

 protected:
  BasicInlineDeque(T* data, size_type capacity) : data_(data), capacity_(capacity) {}
  ~BasicInlineDeque() = default;

 private:
  size_type Checked(size_type index) const {
    PW_ASSERT(index < count_);
    return index;
  }
  // With capacity 4 and head_ 3, index 2 lands in slot (3 + 2) % 4 = 1. The sum is taken in size_t
  // rather than in a narrower SizeType.
  T* RawSlot(size_type index) { return &data_[(static_cast<size_t>(head_) + index) % capacity_]; }
  T* Slot(size_type index) { return RawSlot(index); }

  T* data_;
  size_type capacity_;
  size_type head_ = 0;
  size_type count_ = 0;
};

template <typename T, typename SizeType, size_t kCapacity>
class BasicInlineDeque : private containers::internal::RingStorage<T, kCapacity>,
                         public BasicInlineDeque<T, SizeType, containers::internal::kGenericSized> {
  using Storage = containers::internal::RingStorage<T, kCapacity>;
  using Base = BasicInlineDeque<T, SizeType, containers::internal::kGenericSized>;
  // count_ must be able to reach kCapacity, so a uint16_t size allows at most 65535 elements.
  static_assert(kCapacity > 0 && kCapacity <= std::numeric_limits<SizeType>::max(),
                "The capacity must fit the size type");

 public:
  BasicInlineDeque() : Base(Storage::data(), static_cast<SizeType>(kCapacity)) {}
  BasicInlineDeque(std::initializer_list<T> list) : BasicInlineDeque() {
    for (const T& item : list) this->push_back(item);
  }
  // Starts from the default constructor so that data_ points at this object's own bytes, not the
  // other's. No move constructor is declared, so an rvalue is copied too.
  BasicInlineDeque(const BasicInlineDeque& other) : BasicInlineDeque() { Base::operator=(other); }
  // An implicit version would also assign the RingStorage base, copying raw bytes over live
  // elements.
  BasicInlineDeque& operator=(const BasicInlineDeque& other) {
    Base::operator=(other);
    return *this;
  }
  // Elements must be destroyed here, as the base destructor does not do it. The storage base is
  // still alive at this point.
  ~BasicInlineDeque() { this->clear(); }
};

template <typename T, size_t kCapacity = containers::internal::kGenericSized>
using InlineDeque = BasicInlineDeque<T, uint16_t, kCapacity>;

}  // namespace pw
