#include "bluetooth_hal/testing/virtual_time.h"

#include <gtest/gtest.h>

#include <thread>

#include "bluetooth_hal/util/timer_manager.h"
#include "hostsim/clock.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::testing {
namespace {

// Death tests re-run the program for their child (the HAL's threads do not
// survive a bare fork); the flag is set once the command line is parsed.
class ThreadsafeDeathTests : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const bool virtual_time_on = [] {
  pw::chrono::stl::UseVirtualClock(true);
  ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests());
  return true;
}();

}  // namespace

void AdvanceMs(int64_t ms) {
  (void)virtual_time_on;
  const auto target = pw::chrono::SystemClock::now() + std::chrono::milliseconds(ms);
  hostsim::VirtualClock::Get().AdvanceTo(pw::chrono::stl::ToVirtualTicksRoundingUp(target));
  SettleTimers();
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void SettleTimers() {
  // A due timer is handed from the virtual clock's alarm to the waiting
  // thread and then to the task thread; once a marker scheduled now (delay
  // 0, so behind every due timer) has run, they have all fired.
  util::Timer marker;
  std::atomic<bool> ran{false};
  for (int round = 0; round < 2; ++round) {
    ran = false;
    marker.Schedule([&ran] { ran = true; }, 0);
    Eventually([&ran] { return ran.load(); });
  }
}

}  // namespace bluetooth_hal::testing
