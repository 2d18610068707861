/*
 * Picks the source of the answer at build time; a build for neither target gets false.
 */
#include "pw_interrupt/context.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

namespace pw::interrupt {

bool InInterruptContext() {
#if defined(VEK_HOST)
  return hostsim::InInterruptContext();
#elif defined(VEK_MCU)
  unsigned ipsr;
  __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
  // IPSR holds the active exception number, which is zero in thread mode.
  return ipsr != 0;
#else
  return false;
#endif
}

}  // namespace pw::interrupt
