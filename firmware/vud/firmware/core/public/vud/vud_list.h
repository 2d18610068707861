#pragma once

// An intrusive doubly linked list. Each entry knows its owner and the list
// it is on; new entries are linked at the head. Not synchronised.

#include <cstddef>

namespace vud {

class VudList;

class VudListEntry {
 public:
  explicit VudListEntry(void* owner = nullptr) : owner_(owner) {}
  VudListEntry(const VudListEntry&) = delete;
  VudListEntry& operator=(const VudListEntry&) = delete;

  // Unlinks the entry from its list, if any.
  void Remove();

  void* owner() const { return owner_; }
  void set_owner(void* owner) { owner_ = owner; }
  VudListEntry* prev() const { return prev_; }
  VudListEntry* next() const { return next_; }
  VudList* list() const { return list_; }

 private:
  friend class VudList;
  void* owner_;
  VudListEntry* prev_ = nullptr;
  VudListEntry* next_ = nullptr;
  VudList* list_ = nullptr;
};

class VudList {
 public:
  VudList() = default;
  VudList(const VudList&) = delete;
  VudList& operator=(const VudList&) = delete;

  // Links `entry` at the head; an entry on another list is moved.
  void Add(VudListEntry* entry) {
    entry->Remove();
    entry->next_ = head_;
    if (head_ != nullptr) head_->prev_ = entry;
    head_ = entry;
    entry->list_ = this;
  }

  void Remove(VudListEntry* entry) {
    if (entry->list_ != this) return;
    if (entry->prev_ != nullptr) {
      entry->prev_->next_ = entry->next_;
    } else {
      head_ = entry->next_;
    }
    if (entry->next_ != nullptr) entry->next_->prev_ = entry->prev_;
    entry->prev_ = entry->next_ = nullptr;
    entry->list_ = nullptr;
  }

  VudListEntry* head() const { return head_; }
  bool empty() const { return head_ == nullptr; }
  size_t size() const {
    size_t n = 0;
    for (VudListEntry* e = head_; e != nullptr; e = e->next_) ++n;
    return n;
  }

 private:
  VudListEntry* head_ = nullptr;
};

inline void VudListEntry::Remove() {
  if (list_ != nullptr) list_->Remove(this);
}

}  // namespace vud
