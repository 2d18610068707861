/*
 * Checks that the runtime's clock and time offset match the sensor framework's, and that the timer
 * worker runs a function on a copy of its data and reports oversized data as an error.
 */
#include <atomic>
#include <cstring>

#include "chre/target_platform/firmware_bindings.h"
#include "gtest/gtest.h"
#include "vud/chre/vud_timer_worker.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_time.h"

namespace vek::chre::platform {
namespace {

class VudBindingsTest : public vud::testing::VudTestEnv {};

// Atomic because the worker's function writes it while the test reads it.
std::atomic<uint32_t> g_seen{0};

TEST_F(VudBindingsTest, TimeComesFromTheSensorFramework) {
  // Bracketing the call between two direct readings avoids assuming that the clock stands still.
  const uint64_t before = vud::VudGetCurrentTimeNs();
  const uint64_t now = SensorFrameworkTimeNs();
  EXPECT_GE(now, before);
  EXPECT_LE(now, vud::VudGetCurrentTimeNs());
  EXPECT_EQ(SensorFrameworkTimeOffsetNs(now), vud::VudTimeMgr::GetTimeOffset(now, false));
}

TEST_F(VudBindingsTest, TimerWorkerRunsACopyOnTheFrameworkWorker) {
  auto worker = NewWorker("ChreTimerWorker");
  VudTimerWorker timer_worker(*worker);
  uint32_t value = 0xC0FFEE;
  ASSERT_EQ(timer_worker.Enqueue(
                [](void* copy) {
                  uint32_t v;
                  std::memcpy(&v, copy, sizeof(v));
                  g_seen = v;
                },
                &value, sizeof(value)),
            TimerWorker::kErrNone);
  value = 0;  // the worker ran on its own copy
  // The value is checked after this, once the queued function has had its turn.
  Settle();
  EXPECT_EQ(g_seen.load(), 0xC0FFEEu);
  // More than a work item holds is the worker's error, passed through.
  char big[256] = {};
  EXPECT_NE(timer_worker.Enqueue([](void*) {}, big, sizeof(big)), TimerWorker::kErrNone);
}

}  // namespace
}  // namespace vek::chre::platform
