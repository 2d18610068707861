// pruliLoadParticleSystem: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_load_particle_system_function(void) {}

extern "C" {

int pruliLoadParticleSystem(svgml* view, uint32_t system) {
  static constexpr char kFunction[] = "pruliLoadParticleSystem";
  pruliapi::Enter(view, kFunction);
  return kPruliNotSupported;
}

}  // extern "C"
