#pragma once

// Run time of the calling task on the 6 MHz high-resolution clock, as the
// kernel's run-time statistics count it: the task's accumulated run time
// plus the time since it was last switched in.

#include <chrono>
#include <cstdint>
#include <ratio>

namespace vek::chrono {

struct ThreadClock {
  using rep = int64_t;
  using period = std::ratio<1, 6000000>;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<ThreadClock>;

  static constexpr bool is_steady = true;

  // Only from a task, once the scheduler runs; anything else is fatal.
  static time_point now();
};

// Adds the time `Clock` advances between its construction and destruction
// to `total`.
template <typename Clock>
class Stopwatch {
 public:
  explicit Stopwatch(typename Clock::duration& total)
      : start_(Clock::now().time_since_epoch().count()), total_(total) {}
  ~Stopwatch() { total_ += Clock::now().time_since_epoch() - typename Clock::duration(start_); }
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

 private:
  int64_t start_;
  typename Clock::duration& total_;
};

}  // namespace vek::chrono
