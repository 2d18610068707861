#include "vek/device/palvine/composition_root.h"

#if defined(VEK_HOST)
#include "vek/device/palvine/host_simulation.h"
#endif

int main() {
#if defined(VEK_HOST)
  vek::device::palvine::host::StartSimulation();
#endif
  vek::device::palvine::Main();
#if defined(VEK_HOST)
  // On the host the scheduler returns when the simulation ends.
  vek::device::palvine::host::EndSimulation();
#else
  return 0;
#endif
}
