// The main stack's watermark.

#include "boot/startup.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_assert/check.h"

namespace {

using vek::hardware::ambiq::apollo5::DevicePointer;
using vek::hardware::ambiq::apollo5::kMainStack;

// Room left for this function's own frame below the stack pointer.
constexpr uint32_t kFillMargin = 128;

}  // namespace

extern "C" void vek_boot_WatermarkMainStack(void) {
  const uint32_t main_stack_low_addr = kMainStack.start;
  const uint32_t main_stack_high_addr = kMainStack.end;
  const uint32_t aligned_sp = (__get_MSP() - kFillMargin) & ~7u;
  PW_CHECK(aligned_sp >= main_stack_low_addr && aligned_sp <= main_stack_high_addr);

  // The stack limit guards the fill: this code must not run into the words
  // it is writing.
  const uint32_t saved_limit = __get_MSPLIM();
  __set_MSPLIM(aligned_sp);
  const uint32_t words = (aligned_sp - main_stack_low_addr) / 4;
  if (words > 0) {
    volatile uint32_t* stack = DevicePointer<uint32_t>(main_stack_low_addr, words);
    for (uint32_t i = 0; i < words; ++i) stack[i] = VEK_BOOT_STACK_WATERMARK;
  }
  __set_MSPLIM(saved_limit);
}

extern "C" uint32_t vek_boot_MinStackRemaining(void) {
  const uint32_t words = kMainStack.size() / 4;
  const volatile uint32_t* stack = DevicePointer<const uint32_t>(kMainStack.start, words);
  uint32_t unused = 0;
  while (unused < words && stack[unused] == VEK_BOOT_STACK_WATERMARK) ++unused;
  return unused * 4;
}
