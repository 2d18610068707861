// The boot-check image: start-up, the ordered static constructors and a main
// that reports what ran before it.

#define PW_LOG_MODULE_NAME "BOOT"

#include "boot/static_constructors.h"
#include "pw_log/log.h"

#if defined(VEK_HOST)
#include "am_sim/sim.h"
#endif

namespace {

// An object without a priority: built after LastStaticConstructor.
struct LateObject {
  LateObject() : saw_last_finished(vek::boot::last_static_constructor.finished()) {}
  bool saw_last_finished;
};
LateObject late_object;

}  // namespace

int main() {
  bool ok = vek::boot::first_static_constructor.finished() &&
            vek::boot::last_static_constructor.finished() && late_object.saw_last_finished;
#if defined(VEK_HOST)
  // SystemInit ran: its last step configured the shared SRAM.
  ok = ok && am_sim::GetState().sram_config.has_value();
#endif
  PW_LOG_INFO("Boot check: %s", ok ? "OK" : "FAILED");
#if defined(VEK_MCU)
  for (;;) {
    __asm__ volatile("wfi");
  }
#else
  return ok ? 0 : 1;
#endif
}
