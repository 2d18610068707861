/*
 * Puts the steady clock on virtual time and keeps queued work until a test asks for it. Both
 * enqueue forms fill one bounded queue, which RunPending empties in arrival order.
 */
#include "chre/bt/testing/bt_test_support.h"

#include <cstring>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_assert/check.h"

namespace chre::bt_test {

using vek::hardware::ambiq::apollo5::ClockSource;
using vek::hardware::ambiq::apollo5::SteadyClockInternal;
using vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer;

// Both resets come before both enables, so a test does not start with clock or timer state left by
// an earlier one.
void StartSteadyClock() {
  am_sim::PowerOnReset();
  SteadyClockInternal::ResetForTest();
  SteadyTimerCallbackStimer::ResetForTest();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
}

void AdvanceTicks(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }

void ManualWorkEnqueuer::clear() {
  std::lock_guard lock(mMutex);
  mItems.clear();
}

pw::Status ManualWorkEnqueuer::enqueueWork(WorkFunction* function, const void* data,
                                           size_t dataSize) {
  // Accepts 1 to 16 bytes, the size of an item's inline payload; 0 or 17 is refused before the
  // queue is looked at.
  if (dataSize == 0 || dataSize > kPayload) return pw::Status::InvalidArgument();
  std::lock_guard lock(mMutex);
  if (mItems.size() >= mCapacity) return pw::Status::ResourceExhausted();
  Item item{function, nullptr, {}, true};
  std::memcpy(item.payload, data, dataSize);
  mItems.push_back(item);
  return pw::OkStatus();
}

// Stores only the pointer, so what it points to must live until the item runs. The copying
// overload has no such need.
pw::Status ManualWorkEnqueuer::enqueueWork(WorkFunction* function, void* data) {
  std::lock_guard lock(mMutex);
  if (mItems.size() >= mCapacity) return pw::Status::ResourceExhausted();
  mItems.push_back(Item{function, data, {}, false});
  return pw::OkStatus();
}

// A full queue or a bad size crashes the test here instead of returning a status.
void ManualWorkEnqueuer::checkAndEnqueueWork(WorkFunction* function, const void* data,
                                             size_t dataSize) {
  PW_CHECK_OK(enqueueWork(function, data, dataSize));
}

void ManualWorkEnqueuer::checkAndEnqueueWork(WorkFunction* function, void* data) {
  PW_CHECK_OK(enqueueWork(function, data));
}

size_t ManualWorkEnqueuer::RunPending() {
  size_t ran = 0;
  while (true) {
    // The item is copied out and run without the lock, so the function may enqueue more work,
    // which this same loop then runs. A copied payload lives in this local, so its pointer is
    // valid only during the call.
    Item item;
    {
      std::lock_guard lock(mMutex);
      if (mItems.empty()) return ran;
      item = mItems.front();
      mItems.pop_front();
    }
    item.function(item.copied ? static_cast<void*>(item.payload) : item.pointer);
    ++ran;
  }
}

size_t ManualWorkEnqueuer::size() {
  std::lock_guard lock(mMutex);
  return mItems.size();
}

}  // namespace chre::bt_test

// The firmware's assertion handler, for the containers' checks.
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("Check failed: %s at %s:%d", expression, file, line);
}
