#pragma once

// What an algorithm double was asked, in order: the slot of each operation
// in its interface and up to four numeric arguments. Fixed capacity; calls
// past it are counted but not kept.

#include <cstddef>
#include <cstdint>

namespace fitness::doubles {

struct Call {
  uint8_t slot;
  double args[4];
};

class CallLog {
 public:
  static constexpr size_t kCapacity = 512;
  void Record(uint8_t slot, double a = 0, double b = 0, double c = 0, double d = 0) {
    if (size_ < kCapacity) calls_[size_++] = Call{slot, {a, b, c, d}};
    ++total_;
    ++counts_[slot];
  }
  void Clear() { *this = CallLog(); }
  size_t size() const { return size_; }
  size_t total() const { return total_; }
  const Call& operator[](size_t i) const { return calls_[i]; }
  // How many calls were of `slot` (kept or not).
  size_t Count(uint8_t slot) const { return counts_[slot]; }

 private:
  Call calls_[kCapacity] = {};
  size_t size_ = 0;
  size_t total_ = 0;
  size_t counts_[256] = {};
};

}  // namespace fitness::doubles
