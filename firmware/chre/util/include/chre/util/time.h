/*
 * Brings seconds and milliseconds to one unsigned 64-bit nanosecond count, on which sums,
 * differences and comparisons work. Seconds and Milliseconds convert to Nanoseconds implicitly, so
 * either can be passed where Nanoseconds is expected, while a bare integer has to name its unit
 * through an explicit constructor. No step checks for overflow.
 */
#pragma once

// Durations and times of the runtime, counted in nanoseconds.

#include <compare>
#include <cstdint>

namespace chre {

inline constexpr uint64_t kOneMicrosecondInNanoseconds = 1000;
inline constexpr uint64_t kOneMillisecondInNanoseconds = 1000000;
inline constexpr uint64_t kOneSecondInNanoseconds = 1000000000;
inline constexpr uint64_t kOneMinuteInNanoseconds = 60 * kOneSecondInNanoseconds;

class Seconds {
 public:
  constexpr explicit Seconds(uint64_t seconds) : mSeconds(seconds) {}
  // The product wraps once the count exceeds 18,446,744,073 seconds, about 584 years.
  constexpr uint64_t getNanoseconds() const { return mSeconds * kOneSecondInNanoseconds; }

 private:
  uint64_t mSeconds;
};

class Milliseconds {
 public:
  constexpr Milliseconds() : mMilliseconds(0) {}
  constexpr explicit Milliseconds(uint64_t milliseconds) : mMilliseconds(milliseconds) {}
  constexpr uint64_t getMilliseconds() const { return mMilliseconds; }
  constexpr uint64_t getNanoseconds() const { return mMilliseconds * kOneMillisecondInNanoseconds; }

 private:
  uint64_t mMilliseconds;
};

class Nanoseconds {
 public:
  constexpr Nanoseconds() : mNanoseconds(0) {}
  constexpr explicit Nanoseconds(uint64_t nanoseconds) : mNanoseconds(nanoseconds) {}
  constexpr Nanoseconds(Seconds seconds) : mNanoseconds(seconds.getNanoseconds()) {}
  constexpr Nanoseconds(Milliseconds milliseconds) : mNanoseconds(milliseconds.getNanoseconds()) {}

  constexpr uint64_t toRawNanoseconds() const { return mNanoseconds; }

  constexpr Nanoseconds operator+(Nanoseconds other) const {
    return Nanoseconds(mNanoseconds + other.mNanoseconds);
  }
  // The result is unsigned: 1 ns minus 2 ns gives 2^64 - 1, not -1, so callers compare first when
  // `other` may be the larger.
  constexpr Nanoseconds operator-(Nanoseconds other) const {
    return Nanoseconds(mNanoseconds - other.mNanoseconds);
  }
  constexpr bool operator==(const Nanoseconds&) const = default;
  constexpr auto operator<=>(const Nanoseconds&) const = default;

 private:
  uint64_t mNanoseconds;
};

}  // namespace chre
