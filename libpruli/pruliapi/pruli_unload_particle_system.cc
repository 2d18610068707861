// pruliUnloadParticleSystem: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_unload_particle_system_function(void) {}

extern "C" {

int pruliUnloadParticleSystem(svgml* view, uint32_t system) {
  static constexpr char kFunction[] = "pruliUnloadParticleSystem";
  pruliapi::Enter(view, kFunction);
  return kPruliNotSupported;
}

}  // extern "C"
