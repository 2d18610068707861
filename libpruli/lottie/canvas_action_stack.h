#pragma once

// The renderer's fixed-capacity stacks (styles, modifiers, transforms): an
// array of N entries, a count, and a flag that keeps the base entry.

#include <stddef.h>

#include "lottie/path_interface.h"

namespace lottie {

template <typename T, size_t N>
class CanvasActionStack {
 public:
  explicit CanvasActionStack(bool keep_base) : keep_base_(keep_base) {}

  int Push(const T& entry) {
    if (count_ == N) return kErrOverflow;
    entries_[count_++] = entry;
    return 0;
  }
  int PushCopy() {
    if (count_ == 0 || count_ >= N) return kErrOverflow;
    entries_[count_] = entries_[count_ - 1];
    ++count_;
    return 0;
  }
  int Pop() {
    if (count_ == 0 || (count_ == 1 && keep_base_)) return kErrOverflow;
    --count_;
    return 0;
  }
  void Restore(size_t saved) { count_ = saved == 0 && keep_base_ ? 1 : saved; }

  size_t count() const { return count_; }
  T& top() { return entries_[count_ - 1]; }
  const T& operator[](size_t i) const { return entries_[i]; }
  T& operator[](size_t i) { return entries_[i]; }

 private:
  T entries_[N]{};
  bool keep_base_;
  size_t count_ = 0;
};

}  // namespace lottie
