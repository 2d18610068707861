#pragma once

// In-place selection of the k-th smallest element (0-based): Hoare's
// selection with Lomuto partitioning, pivot at the end of the range. A NaN
// compares greater than everything. On true, c[k] is the k-th smallest, no
// greater element lies before it and no smaller one after it; k at or past
// the size gives false.

#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "pw_assert/check.h"

namespace morvel::sensors::common {

inline bool QuickSelect(std::span<float> c, size_t k) {
  PW_CHECK(c.size() < static_cast<size_t>(std::numeric_limits<int>::max()));
  const int c_size = static_cast<int>(c.size());
  if (k >= c.size()) return false;
  const int target = static_cast<int>(k);
  int lo = 0;
  int hi = c_size - 1;
  int iter = 0;
  for (; iter < c_size; ++iter) {
    const float pivot = c[static_cast<size_t>(hi)];
    int i = lo;
    for (int m = lo; m < hi; ++m) {
      if (c[static_cast<size_t>(m)] <= pivot)
        std::swap(c[static_cast<size_t>(i++)], c[static_cast<size_t>(m)]);
    }
    std::swap(c[static_cast<size_t>(i)], c[static_cast<size_t>(hi)]);
    const int j = i;
    if (j > target) {
      hi = j - 1;
    } else if (j == target) {
      return true;
    } else {
      if (j + 1 == lo) return false;
      lo = j + 1;
    }
  }
  PW_CHECK(iter < c_size);
  return false;
}

}  // namespace morvel::sensors::common
