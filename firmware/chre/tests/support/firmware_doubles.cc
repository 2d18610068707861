// Doubles of the firmware services that the board layer binds to and that
// have no host build of their own: the sensor framework's clock, the main
// heap's wrapped allocation functions and the assertion handler.

#include "chre_test/firmware_doubles.h"

#include <atomic>
#include <cstdlib>

#include "chre/target_platform/firmware_bindings.h"
#include "hostsim/clock.h"
#include "pw_assert/internal/handler.h"
#include "vek/chrono/steady_clock.h"

namespace chre_test {
namespace {

std::atomic<int64_t> g_time_sync_offset_ns{0};
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_live{0};
std::atomic<bool> g_fail_armed{false};
std::atomic<size_t> g_allocations_left{0};

}  // namespace

uint64_t NanosecondsToTicksCeil(uint64_t nanoseconds) {
  // Whole seconds and the rest apart: no 128-bit arithmetic (32-bit builds).
  const uint64_t seconds = nanoseconds / 1000000000;
  const uint64_t rest = nanoseconds % 1000000000;
  return seconds * hostsim::kTicksPerSecond +
         (rest * hostsim::kTicksPerSecond + 999999999) / 1000000000;
}

void SetTimeSyncOffsetNs(int64_t offset_ns) { g_time_sync_offset_ns = offset_ns; }

HeapStats MainHeapStats() { return HeapStats{g_allocations.load(), g_live.load()}; }

void FailMainHeapAfter(size_t count) {
  g_allocations_left = count;
  g_fail_armed = true;
}

void AllowMainHeap() { g_fail_armed = false; }

}  // namespace chre_test

// --- Main heap ---

extern "C" void* __wrap_malloc(size_t size) {
  if (chre_test::g_fail_armed.load()) {
    size_t left = chre_test::g_allocations_left.load();
    do {
      if (left == 0) return nullptr;
    } while (!chre_test::g_allocations_left.compare_exchange_weak(left, left - 1));
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    ++chre_test::g_allocations;
    ++chre_test::g_live;
  }
  return block;
}

extern "C" void __wrap_free(void* pointer) {
  if (pointer == nullptr) return;
  --chre_test::g_live;
  std::free(pointer);
}

// --- Assertions ---

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  pw::assert_internal::CheckFailed(file, line, expression);
}

namespace vek::chre::platform {

// --- Sensor-framework clock: the steady clock in nanoseconds ---

uint64_t SensorFrameworkTimeNs() {
  const uint64_t ticks =
      static_cast<uint64_t>(vek::chrono::SteadyClock::now().time_since_epoch().count());
  return ticks / hostsim::kTicksPerSecond * 1000000000 +
         ticks % hostsim::kTicksPerSecond * 1000000000 / hostsim::kTicksPerSecond;
}

int64_t SensorFrameworkTimeOffsetNs(uint64_t) { return chre_test::g_time_sync_offset_ns.load(); }

}  // namespace vek::chre::platform
