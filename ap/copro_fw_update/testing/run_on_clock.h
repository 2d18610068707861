#pragma once

// For the co-processor layer's tests: runs a call that waits on the virtual
// clock on a thread of its own and moves the clock by `step` each time it
// waits anew. The call logs between two waits, so a new wait shows as an
// entry of `log` written since the last move.

#include <android/log_capture.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "hostsim/clock.h"
#include "pw_chrono_stl/time_source.h"

namespace copro_testing {

// The number of moves.
template <typename Call>
int RunOnClock(const vek::android_log::ScopedCapture& log, uint64_t step, Call call) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    call();
    done = true;
  });
  int steps = 0;
  size_t logged_at_move = SIZE_MAX;
  while (!done.load()) {
    const size_t logged = log.Entries().size();
    if (logged != logged_at_move &&
        pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::milliseconds(20)) && !done.load()) {
      logged_at_move = log.Entries().size();
      hostsim::VirtualClock::Get().AdvanceBy(step);
      ++steps;
    }
  }
  thread.join();
  return steps;
}

}  // namespace copro_testing
