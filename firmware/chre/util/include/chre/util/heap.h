#pragma once

// Binary heap operations over a random-access container. `compare(a, b)`
// true means that a ranks below b: with std::greater the top is the
// smallest element. An element moves up only past a parent that strictly
// ranks below it, so equal elements keep their order of arrival.

#include <cstddef>
#include <utility>

#include "chre/platform/assert.h"

namespace chre {
namespace heap_internal {

template <typename Container, typename Compare>
void siftUp(Container& container, size_t index, Compare& compare) {
  while (index > 0) {
    const size_t parent = (index - 1) / 2;
    if (!compare(container[parent], container[index])) break;
    container.swap(parent, index);
    index = parent;
  }
}

template <typename Container, typename Compare>
void siftDown(Container& container, size_t index, Compare& compare) {
  const size_t size = container.size();
  for (;;) {
    const size_t left = 2 * index + 1;
    if (left >= size) break;
    size_t top = index;
    if (compare(container[top], container[left])) top = left;
    const size_t right = left + 1;
    if (right < size && compare(container[top], container[right])) top = right;
    if (top == index) break;
    container.swap(index, top);
    index = top;
  }
}

}  // namespace heap_internal

// The last element of `container` joins the heap.
template <typename Container, typename Compare>
void push_heap(Container& container, Compare& compare) {
  CHRE_ASSERT(container.size() > 0);
  heap_internal::siftUp(container, container.size() - 1, compare);
}

// Moves the element at `index` to the back and restores the heap over the
// others; the caller then removes the back element.
template <typename Container, typename Compare>
void remove_heap(Container& container, size_t index, Compare& compare) {
  CHRE_ASSERT(index < container.size());
  const size_t last = container.size() - 1;
  if (index == last) return;
  container.swap(index, last);
  // Restore the heap over [0, last) around the element now at `index`.
  struct Prefix {
    Container& c;
    size_t n;
    size_t size() const { return n; }
    auto& operator[](size_t i) { return c[i]; }
    void swap(size_t a, size_t b) { c.swap(a, b); }
  } prefix{container, last};
  if (index > 0 && compare(prefix[(index - 1) / 2], prefix[index])) {
    heap_internal::siftUp(prefix, index, compare);
  } else {
    heap_internal::siftDown(prefix, index, compare);
  }
}

// Moves the top to the back and restores the heap over the others.
template <typename Container, typename Compare>
void pop_heap(Container& container, Compare& compare) {
  remove_heap(container, 0, compare);
}

}  // namespace chre
