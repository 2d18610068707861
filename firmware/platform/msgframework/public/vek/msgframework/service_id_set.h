#pragma once

#include <cstdint>

#include "vek/msgframework/ids.h"

namespace vek::msgframework {

// A set of service ids 1-37 in two words: id k is bit (k-1) % 32 of word
// (k-1) / 32. Id 0 and ids above 37 are never members.
class ServiceIdSet {
 public:
  constexpr ServiceIdSet() = default;

  // Return whether the id was a member before the call.
  bool Add(ServiceId id);
  bool Remove(ServiceId id);

  // The lowest member, or 38 when empty.
  ServiceId First() const { return Find(0, 0); }
  // The next member after `id`, or 38.
  ServiceId Next(ServiceId id) const;
  // The lowest member from (word, bit) on, or 38.
  ServiceId Find(unsigned word, unsigned bit) const;

  explicit operator bool() const { return words_[0] != 0 || words_[1] != 0; }

  class Iterator {
   public:
    Iterator(const ServiceIdSet& set, ServiceId current) : set_(set), current_(current) {}
    ServiceId operator*() const { return current_; }
    Iterator& operator++() {
      current_ = set_.Next(current_);
      return *this;
    }
    bool operator!=(const Iterator& other) const { return current_ != other.current_; }

   private:
    const ServiceIdSet& set_;
    ServiceId current_;
  };

  Iterator begin() const { return Iterator(*this, First()); }
  Iterator end() const { return Iterator(*this, kServiceIdCount); }

 private:
  static bool Valid(ServiceId id) { return id >= 1 && id <= kMaxServiceId; }
  uint32_t words_[2] = {0, 0};
};

}  // namespace vek::msgframework
