// The objects that bracket the ordered static constructors (see
// init_priority.h). An image links this file through the `vek_boot` target.

#include "boot/static_constructors.h"
#include "boot/init_priority.h"

#if defined(VEK_HOST)
#include "am_sim/sim.h"
#include "boot/startup.h"
#endif

namespace vek::boot {

#if defined(VEK_HOST)
namespace {

// On the MCU, Reset_Handler runs SystemInit and then SystemStart walks the
// constructors before main. On the host the C++ runtime walks them before
// the program's main, so power-on and Reset_Handler's work run from this
// object: it has the first priority and is defined in this file before
// first_static_constructor, and objects of one priority in one file are built
// in the order of their definitions. The order is then the device's:
// power-on, Reset_Handler and SystemInit, the ordered constructors, the
// others, main.
struct PowerOnAndReset {
  PowerOnAndReset() {
    am_sim::PowerOnReset();
    Reset_Handler();
  }
};
__attribute__((init_priority(VEK_INIT_PRIORITY_FIRST))) PowerOnAndReset power_on_and_reset;

}  // namespace
#endif

__attribute__((init_priority(VEK_INIT_PRIORITY_FIRST)))
FirstStaticConstructor first_static_constructor;

namespace {
struct FloatingPointFastMode {
  FloatingPointFastMode() { EnableFloatingPointFastMode(); }
};
__attribute__((init_priority(VEK_INIT_PRIORITY_FP_FAST_MODE)))
FloatingPointFastMode floating_point_fast_mode;
}  // namespace

__attribute__((init_priority(VEK_INIT_PRIORITY_LAST)))
LastStaticConstructor last_static_constructor;

}  // namespace vek::boot
