// Timer requests to the host: which deadlines reach `timerFunc`, and with
// what delay.
#include <gtest/gtest.h>

#include <cstdint>

#include "jni/jni_host.h"

namespace {

using ostel_jni::NativeContext;
using ostel_jni::PlanTimer;
using ostel_jni::TimerPlan;

TEST(JniTimerTest, PendingDeadlineDecides) {
  struct Case {
    int64_t pending;
    int suppressed;
    int64_t deadline;
    int64_t now;
    TimerPlan plan;
    int32_t delay;
  };
  const Case cases[] = {
      {0, 0, 1000, 100, TimerPlan::kRequest, 900},    // none pending
      {1000, 0, 500, 100, TimerPlan::kRequest, 400},  // earlier than the pending one
      {1000, 0, 2000, 100, TimerPlan::kNothing, 0},   // the pending one comes first
      {1000, 0, 1000, 100, TimerPlan::kNothing, 0},
      {0, 0, 100, 100, TimerPlan::kRequest, 0},  // due now
      {0, 0, 50, 100, TimerPlan::kRequest, 0},   // past
      {0, 0, INT64_MIN, 100, TimerPlan::kRequest, 0},
      {0, 0, 100 + (int64_t{1} << 31), 100, TimerPlan::kTooFar, 0},
      {0, 0, 100 + (int64_t{1} << 31) - 1, 100, TimerPlan::kRequest, INT32_MAX},
      {0, 0, INT64_MAX, -1000, TimerPlan::kTooFar, 0},
      {0, 1, 500, 100, TimerPlan::kNothing, 0},  // suppressed
      {1000, 1, 500, 100, TimerPlan::kNothing, 0},
  };
  for (const Case& c : cases) {
    NativeContext context;
    context.timer_deadline = c.pending;
    context.timers_suppressed = c.suppressed;
    int32_t delay = -1;
    EXPECT_EQ(PlanTimer(context, c.deadline, c.now, &delay), c.plan) << c.pending << " " << c.deadline;
    EXPECT_EQ(delay, c.delay) << c.pending << " " << c.deadline;
  }
}

}  // namespace
