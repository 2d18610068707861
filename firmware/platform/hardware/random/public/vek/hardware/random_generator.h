#pragma once

// The firmware's random generator (the board supplies one).

#include <cstddef>

#include "pw_assert/check.h"
#include "pw_span/span.h"

namespace vek::hardware {

class RandomGenerator {
 public:
  virtual ~RandomGenerator() = default;

  // Fills `dest`; an empty span is a fatal assertion.
  void Get(pw::span<std::byte> dest) {
    PW_CHECK(dest.size() > 0u);
    DoGet(dest);
  }

 private:
  virtual void DoGet(pw::span<std::byte> dest) = 0;
};

}  // namespace vek::hardware
