/*
 * Keeps live elements packed in the first size_ slots of a fixed buffer, with raw bytes after
 * them. The generic specialization does the work through a pointer, a size and a capacity; the
 * sized class owns the bytes, hands their address to that base and clears the elements on
 * destruction. Additions end in a placement new behind a capacity check, and since the buffer is
 * not reallocated, appending leaves existing pointers and iterators valid. Positions passed to
 * insert and erase are first turned into checked indexes.
 */
#pragma once

// pw::Vector<T, N>: a vector with room for N elements stored inline, never
// on the heap. Going past the capacity is fatal. pw::Vector<T> (no capacity)
// refers to a vector of any capacity.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "pw_assert/assert.h"

namespace pw {
namespace vector_impl {
// Marks the capacity-free specialization, so it cannot serve as a real capacity.
inline constexpr size_t kGeneric = static_cast<size_t>(-1);
}  // namespace vector_impl

template <typename T, size_t kMaxSize = vector_impl::kGeneric>
class Vector;

// The operations common to every capacity.
template <typename T>
class Vector<T, vector_impl::kGeneric> {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // This part owns no storage, so a memberwise copy would share another vector's buffer.
  Vector(const Vector&) = delete;

  Vector& operator=(const Vector& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  // Inline elements cannot be handed over by swapping pointers, so each is moved singly and the
  // source is then emptied. The source may have another capacity, but its elements must fit here.
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      clear();
      for (T& item : other) emplace_back(std::move(item));
      other.clear();
    }
    return *this;
  }
  Vector& operator=(std::initializer_list<T> list) {
    assign(list);
    return *this;
  }

  void assign(size_type count, const T& value) {
    clear();
    Append(count, value);
  }
  // The constraint keeps assign(3, 7) on a Vector<int> from choosing this overload: two ints would
  // match it better than the count and value form.
  template <typename Iterator, typename = std::enable_if_t<!std::is_integral_v<Iterator>>>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }
  void assign(std::initializer_list<T> list) { assign(list.begin(), list.end()); }

  reference at(size_type index) {
    PW_ASSERT(index < size_);
    return data_[index];
  }
  const_reference at(size_type index) const {
    PW_ASSERT(index < size_);
    return data_[index];
  }
  // Bounds-checked like at(), unlike std::vector's operator[].
  reference operator[](size_type index) { return at(index); }
  const_reference operator[](size_type index) const { return at(index); }
  reference front() { return at(0); }
  const_reference front() const { return at(0); }
  reference back() {
    PW_ASSERT(size_ > 0);
    return data_[size_ - 1];
  }
  const_reference back() const {
    PW_ASSERT(size_ > 0);
    return data_[size_ - 1];
  }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }

  iterator begin() noexcept { return data_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator cbegin() const noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cend() const noexcept { return data_ + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  bool empty() const noexcept { return size_ == 0; }
  bool full() const noexcept { return size_ == capacity_; }
  size_type size() const noexcept { return size_; }
  size_type max_size() const noexcept { return capacity_; }
  size_type capacity() const noexcept { return capacity_; }

  void clear() noexcept {
    for (size_type i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <typename... Args>
  reference emplace_back(Args&&... args) {
    PW_ASSERT(size_ < capacity_);
    T* item = new (&data_[size_]) T(std::forward<Args>(args)...);
    // Counted only once construction has succeeded, so clear() does not destroy a slot that holds
    // no element.
    ++size_;
    return *item;
  }
  void pop_back() {
    PW_ASSERT(size_ > 0);
    data_[--size_].~T();
  }

  iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
  iterator insert(const_iterator position, T&& value) {
    return emplace(position, std::move(value));
  }
  iterator insert(const_iterator position, size_type count, const T& value) {
    // Kept as an index from which each step computes its position. Every emplace shifts the tail
    // by one, so the cost grows with count times the tail length.
    const size_type index = IndexOf(position);
    for (size_type i = 0; i < count; ++i) emplace(begin() + index + i, value);
    return begin() + index;
  }
  template <typename Iterator, typename = std::enable_if_t<!std::is_integral_v<Iterator>>>
  iterator insert(const_iterator position, Iterator first, Iterator last) {
    const size_type index = IndexOf(position);
    size_type at = index;
    // Advancing the slot keeps the source order: inserting x, y at index 1 of [a, b] gives [a, x,
    // b] and then [a, x, y, b].
    for (; first != last; ++first) emplace(begin() + at++, *first);
    return begin() + index;
  }
  iterator insert(const_iterator position, std::initializer_list<T> list) {
    return insert(position, list.begin(), list.end());
  }
  template <typename... Args>
  iterator emplace(const_iterator position, Args&&... args) {
    const size_type index = IndexOf(position);
    PW_ASSERT(size_ < capacity_);
    if (index == size_) {
      emplace_back(std::forward<Args>(args)...);
    } else {
      // Built before anything shifts, so arguments that refer to an element of this vector are
      // read while it is still in place.
      T value(std::forward<Args>(args)...);
      // The slot past the end is raw memory and needs construction, whereas the other shifts
      // assign to live elements. For x at index 1 of [a, b, c], c is constructed in slot 3, b is
      // moved to slot 2 and x is assigned to slot 1.
      new (&data_[size_]) T(std::move(data_[size_ - 1]));
      ++size_;
      std::move_backward(begin() + index, end() - 2, end() - 1);
      data_[index] = std::move(value);
    }
    return begin() + index;
  }

  // Passing end() is fatal, because position + 1 then fails the range check in IndexOf.
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type index = IndexOf(first);
    const size_type end_index = IndexOf(last);
    PW_ASSERT(index <= end_index);
    const size_type count = end_index - index;
    // Closes the gap by assignment, then destroys the leftover tail. Erasing indexes 1 and 2 of
    // [a, b, c, d, e] moves d and e to slots 1 and 2 and pops twice, leaving [a, d, e].
    std::move(begin() + end_index, end(), begin() + index);
    for (size_type i = 0; i < count; ++i) pop_back();
    return begin() + index;
  }

  void resize(size_type new_size) { resize(new_size, T()); }
  void resize(size_type new_size, const T& value) {
    PW_ASSERT(new_size <= capacity_);
    while (size_ > new_size) pop_back();
    // The loop above has brought size_ down to new_size at most, so this subtraction cannot wrap;
    // it is 0 after shrinking.
    Append(new_size - size_, value);
  }

 protected:
  Vector(T* data, size_type capacity) noexcept : data_(data), capacity_(capacity) {}
  // Protected and non-virtual, so a vector cannot be deleted through the generic type.
  ~Vector() = default;

  void Append(size_type count, const T& value) {
    for (size_type i = 0; i < count; ++i) emplace_back(value);
  }

 private:
  size_type IndexOf(const_iterator position) const {
    // The difference is signed, so a position before the start is caught before the cast. An index
    // equal to size_ is allowed, since it means the end.
    const auto index = position - cbegin();
    PW_ASSERT(index >= 0 && static_cast<size_type>(index) <= size_);
    return static_cast<size_type>(index);
  }

  T* data_;
  size_type size_ = 0;
  size_type capacity_;
};

template <typename T, size_t kMaxSize>
class Vector : public Vector<T, vector_impl::kGeneric> {
  using Base = Vector<T, vector_impl::kGeneric>;

 public:
  using typename Base::size_type;

  // storage_ is initialized after the base, but the base constructor only stores the address.
  Vector() noexcept : Base(Storage(), kMaxSize) {}
  Vector(size_type count, const T& value) : Vector() { this->Append(count, value); }
  // Makes one T() and copies it count times, so T must be copyable as well as default
  // constructible.
  explicit Vector(size_type count) : Vector() { this->Append(count, T()); }
  template <typename Iterator, typename = std::enable_if_t<!std::is_integral_v<Iterator>>>
  Vector(Iterator first, Iterator last) : Vector() {
    this->assign(first, last);
  }
  Vector(std::initializer_list<T> list) : Vector() { this->assign(list); }
  // Needed beside the template below, since a template is not a copy constructor and the implicit
  // one would be deleted along with the base's.
  Vector(const Vector& other) : Vector() { this->assign(other.begin(), other.end()); }
  template <size_t kOtherSize>
  Vector(const Vector<T, kOtherSize>& other) : Vector() {
    this->assign(other.begin(), other.end());
  }
  // Leaves other empty, not just holding moved-from elements.
  Vector(Vector&& other) noexcept : Vector() { Base::operator=(std::move(other)); }
  template <size_t kOtherSize>
  Vector(Vector<T, kOtherSize>&& other) noexcept : Vector() {
    Base::operator=(std::move(other));
  }

  // The implicit assignment would also copy storage_ byte by byte over live elements.
  Vector& operator=(const Vector& other) {
    Base::operator=(other);
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    Base::operator=(std::move(other));
    return *this;
  }
  Vector& operator=(std::initializer_list<T> list) {
    this->assign(list);
    return *this;
  }

  // Has to happen here, while storage_ still exists; the base destructor leaves elements alone.
  ~Vector() { this->clear(); }

  // Hides the base's member so that the capacity is usable in constant expressions.
  static constexpr size_type max_size() noexcept { return kMaxSize; }

 private:
  T* Storage() { return reinterpret_cast<T*>(storage_); }

  // A capacity of 0 still reserves room for one T, because an array cannot have length 0; such a
  // vector is empty and full at once.
  alignas(T) std::byte storage_[sizeof(T) * (kMaxSize > 0 ? kMaxSize : 1)];
};

template <typename T, size_t kA, size_t kB>
bool operator==(const Vector<T, kA>& a, const Vector<T, kB>& b) {
  // Passing both ends makes vectors of different lengths unequal. Capacities play no part, so a
  // Vector<int, 4> and a Vector<int, 8> that both hold 1, 2 are equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
template <typename T, size_t kA, size_t kB>
bool operator!=(const Vector<T, kA>& a, const Vector<T, kB>& b) {
  return !(a == b);
}

}  // namespace pw
