// Turns on the core's traps first, then logs the banner and version and checks persistent RAM.
// Each constructor sets finished_ to 0 on entry and to 1 as its last step. Floating-point fast
// mode is a separate function with its own constructor elsewhere.
#define PW_LOG_MODULE_NAME "BOOT"

#include "boot/banner.h"
#include "boot/build_id.h"
#include "boot/persistent_ram.h"
#include "boot/static_constructors.h"
#include "cmsis_core.h"
#include "pw_log/log.h"

namespace vek::boot {

void EnableCoreTraps() {
  SCB->CCR = SCB->CCR | SCB_CCR_DIV_0_TRP_Msk | SCB_CCR_STKOFHFNMIGN_Msk;
  SCB->SHCSR = SCB->SHCSR | SCB_SHCSR_MEMFAULTENA_Msk | SCB_SHCSR_BUSFAULTENA_Msk |
               SCB_SHCSR_USGFAULTENA_Msk;
  CoreDebug->DEMCR = CoreDebug->DEMCR | CoreDebug_DEMCR_MON_EN_Msk;
  // The barriers make the new trap settings take effect before any following instruction runs.
  __DSB();
  __ISB();
}

FirstStaticConstructor::FirstStaticConstructor() {
  finished_ = 0;
  EnableCoreTraps();
  PrintBootBanner();
  PrintVersion();
  ValidatePersistentRam(GnuBuildId());
  finished_ = 1;
}

void EnableFloatingPointFastMode() {
  constexpr uint32_t kFlushToZero = 1u << 24;
  constexpr uint32_t kDefaultNaN = 1u << 25;
#if defined(VEK_MCU)
  uint32_t fpscr;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  __asm__ volatile("vmsr fpscr, %0" ::"r"(fpscr | kFlushToZero | kDefaultNaN));
#endif
  // The default for the floating-point context of every exception handler.
  FPU->FPDSCR = FPU->FPDSCR | kFlushToZero | kDefaultNaN;
}

LastStaticConstructor::LastStaticConstructor() {
  finished_ = 0;
  PW_LOG_INFO("Static C++ Constructors Complete");
  finished_ = 1;
}

}  // namespace vek::boot
