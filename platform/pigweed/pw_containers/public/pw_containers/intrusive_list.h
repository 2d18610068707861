#pragma once

// pw::IntrusiveList<T>: a singly linked list of objects that carry their own
// link (T derives from IntrusiveList<T>::Item). Items are appended at the
// end and iterated in insertion order. An item is in at most one list at a
// time (adding a listed item is fatal); destroying an item unlinks it from
// whatever list holds it, and destroying a list unlinks its items.

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "pw_assert/assert.h"

namespace pw {

template <typename T>
class IntrusiveList;

namespace intrusive_list_impl {

// The links form a ring through the list's sentinel; an unlisted item links
// to itself.
class ListItem {
 protected:
  constexpr ListItem() : next_(this) {}
  ~ListItem() { Unlist(); }
  ListItem(const ListItem&) = delete;
  ListItem& operator=(const ListItem&) = delete;

  bool unlisted() const { return next_ == this; }

 private:
  template <typename>
  friend class ::pw::IntrusiveList;
  template <typename, typename>
  friend class Iterator;

  ListItem* Previous() {
    ListItem* item = next_;
    while (item->next_ != this) item = item->next_;
    return item;
  }

  void Unlist(ListItem* previous = nullptr) {
    if (unlisted()) return;
    if (previous == nullptr) previous = Previous();
    previous->next_ = next_;
    next_ = this;
  }

  ListItem* next_;
};

template <typename T, typename ItemType>
class Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  constexpr Iterator() : item_(nullptr) {}
  constexpr explicit Iterator(ItemType* item) : item_(item) {}
  // Mutable to const.
  template <typename U, typename V>
  constexpr Iterator(const Iterator<U, V>& other) : item_(other.item_) {}

  T& operator*() const { return *static_cast<T*>(item_); }
  T* operator->() const { return static_cast<T*>(item_); }
  Iterator& operator++() {
    item_ = item_->next_;
    return *this;
  }
  Iterator operator++(int) {
    Iterator previous = *this;
    ++*this;
    return previous;
  }
  friend bool operator==(const Iterator& a, const Iterator& b) { return a.item_ == b.item_; }
  friend bool operator!=(const Iterator& a, const Iterator& b) { return a.item_ != b.item_; }

 private:
  template <typename>
  friend class ::pw::IntrusiveList;
  template <typename, typename>
  friend class Iterator;

  ItemType* item_;
};

}  // namespace intrusive_list_impl

template <typename T>
class IntrusiveList {
 public:
  class Item : public intrusive_list_impl::ListItem {
   protected:
    constexpr Item() = default;
  };

  using element_type = T;
  using value_type = std::remove_cv_t<T>;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = intrusive_list_impl::Iterator<T, intrusive_list_impl::ListItem>;
  using const_iterator =
      intrusive_list_impl::Iterator<std::add_const_t<T>, const intrusive_list_impl::ListItem>;

  constexpr IntrusiveList() = default;
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;
  ~IntrusiveList() { clear(); }

  bool empty() const noexcept { return head_.next_ == &head_; }
  size_type size() const {
    size_type count = 0;
    for (const ListItem* item = head_.next_; item != &head_; item = item->next_) ++count;
    return count;
  }

  T& front() {
    PW_ASSERT(!empty());
    return *static_cast<T*>(head_.next_);
  }
  T& back() {
    PW_ASSERT(!empty());
    return *static_cast<T*>(Last());
  }

  iterator before_begin() noexcept { return iterator(&head_); }
  const_iterator before_begin() const noexcept { return const_iterator(&head_); }
  iterator begin() noexcept { return iterator(head_.next_); }
  const_iterator begin() const noexcept { return const_iterator(head_.next_); }
  const_iterator cbegin() const noexcept { return begin(); }
  iterator end() noexcept { return iterator(&head_); }
  const_iterator end() const noexcept { return const_iterator(&head_); }
  const_iterator cend() const noexcept { return end(); }

  void push_front(T& item) { insert_after(before_begin(), item); }
  void push_back(T& item) { LinkAfter(Last(), item); }
  void pop_front() {
    PW_ASSERT(!empty());
    head_.next_->Unlist(&head_);
  }

  // Inserts `item` after `position`; returns an iterator to it.
  iterator insert_after(iterator position, T& item) {
    LinkAfter(position.item_, item);
    return iterator(static_cast<ListItem*>(&item));
  }
  // Removes the item after `position`; returns an iterator to the one that
  // followed it.
  iterator erase_after(iterator position) {
    ListItem* item = position.item_->next_;
    PW_ASSERT(item != &head_);
    item->Unlist(position.item_);
    return iterator(position.item_->next_);
  }
  // Removes `item` if it is in this list.
  bool remove(const T& item) {
    const ListItem* target = &item;
    for (ListItem* previous = &head_; previous->next_ != &head_; previous = previous->next_) {
      if (previous->next_ == target) {
        previous->next_->Unlist(previous);
        return true;
      }
    }
    return false;
  }
  void clear() {
    while (!empty()) pop_front();
  }

 private:
  using ListItem = intrusive_list_impl::ListItem;

  ListItem* Last() {
    ListItem* item = &head_;
    while (item->next_ != &head_) item = item->next_;
    return item;
  }

  void LinkAfter(ListItem* previous, T& item) {
    ListItem* link = &item;
    PW_ASSERT(link->unlisted());  // an item is in one list at a time
    link->next_ = previous->next_;
    previous->next_ = link;
  }

  ListItem head_;  // the sentinel: the list's end
};

}  // namespace pw
