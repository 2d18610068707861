/*
 * Narrows the deque to a queue by inheriting from it protectedly and re-exporting just the members
 * that suit a FIFO, so callers cannot push at the front or pop at the back. Elements enter through
 * emplace_back and leave through pop_front. As with the deque, a generic base carries the
 * operations and a sized class adds the storage, which is listed first among its bases so that it
 * outlives the generic part.
 */
#pragma once

// pw::InlineQueue<T, N> / pw::BasicInlineQueue<T, SizeType, N>: a FIFO of up
// to N elements stored inline. push and emplace on a full queue are fatal;
// push_overwrite and emplace_overwrite drop the oldest element instead.
// Indexing and iteration run from the oldest to the newest.

#include "pw_containers/inline_deque.h"

namespace pw {

template <typename T, typename SizeType, size_t kCapacity = containers::internal::kGenericSized>
class BasicInlineQueue;

// Declares no assignment of its own; the implicit one runs the deque's, which copies elements
// between queues of different capacities.
template <typename T, typename SizeType>
class BasicInlineQueue<T, SizeType, containers::internal::kGenericSized>
    : protected BasicInlineDeque<T, SizeType, containers::internal::kGenericSized> {
  using Deque = BasicInlineDeque<T, SizeType, containers::internal::kGenericSized>;

 public:
  using typename Deque::const_iterator;
  using typename Deque::const_reference;
  using typename Deque::iterator;
  using typename Deque::reference;
  using typename Deque::size_type;
  using typename Deque::value_type;

  using Deque::at;
  using Deque::back;
  using Deque::begin;
  using Deque::capacity;
  using Deque::cbegin;
  using Deque::cend;
  using Deque::clear;
  using Deque::empty;
  using Deque::end;
  using Deque::front;
  using Deque::full;
  using Deque::max_size;
  using Deque::operator[];
  using Deque::size;

  void push(const T& value) { Deque::push_back(value); }
  void push(T&& value) { Deque::push_back(std::move(value)); }
  template <typename... Args>
  reference emplace(Args&&... args) {
    return Deque::emplace_back(std::forward<Args>(args)...);
  }
  void push_overwrite(const T& value) { emplace_overwrite(value); }
  void push_overwrite(T&& value) { emplace_overwrite(std::move(value)); }
  template <typename... Args>
  reference emplace_overwrite(Args&&... args) {
    // Making room first means the capacity check in emplace_back cannot fail. With capacity 3
    // holding 1, 2, 3 from slot 0, adding 4 drops 1, moves the head to slot 1 and builds 4 in slot
    // (1 + 2) % 3 = 0.
    if (full()) Deque::pop_front();
    return Deque::emplace_back(std::forward<Args>(args)...);
  }
  // Returns nothing, so read front() first; fatal on an empty queue.
  void pop() { Deque::pop_front(); }

 protected:
  BasicInlineQueue(T* data, SizeType capacity) : Deque(data, capacity) {}
  ~BasicInlineQueue() = default;
};

template <typename T, typename SizeType, size_t kCapacity>
class BasicInlineQueue : private containers::internal::RingStorage<T, kCapacity>,
                         public BasicInlineQueue<T, SizeType, containers::internal::kGenericSized> {
  using Storage = containers::internal::RingStorage<T, kCapacity>;
  using Base = BasicInlineQueue<T, SizeType, containers::internal::kGenericSized>;
  static_assert(kCapacity > 0 && kCapacity <= std::numeric_limits<SizeType>::max(),
                "The capacity must fit the size type");

 public:
  BasicInlineQueue() : Base(Storage::data(), static_cast<SizeType>(kCapacity)) {}
  BasicInlineQueue(std::initializer_list<T> list) : BasicInlineQueue() {
    for (const T& item : list) this->push(item);
  }
  // Pushing into a fresh ring puts the oldest element in slot 0, wherever the source's head was.
  BasicInlineQueue(const BasicInlineQueue& other) : BasicInlineQueue() {
    for (const T& item : other) this->push(item);
  }
  BasicInlineQueue& operator=(const BasicInlineQueue& other) {
    // Without this check, self-assignment would clear the elements it is about to copy.
    if (this != &other) {
      this->clear();
      for (const T& item : other) this->push(item);
    }
    return *this;
  }
  // Runs while the storage base still exists; the generic destructor destroys no elements.
  ~BasicInlineQueue() { this->clear(); }
};

template <typename T, size_t kCapacity = containers::internal::kGenericSized>
using InlineQueue = BasicInlineQueue<T, uint16_t, kCapacity>;

namespace containers {
using ::pw::BasicInlineQueue;
}  // namespace containers

}  // namespace pw
