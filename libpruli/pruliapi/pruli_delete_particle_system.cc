// pruliDeleteParticleSystem: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_delete_particle_system_function(void) {}

extern "C" {

int pruliDeleteParticleSystem(svgml* view, uint32_t system) {
  static constexpr char kFunction[] = "pruliDeleteParticleSystem";
  pruliapi::Enter(view, kFunction);
  return kPruliNotSupported;
}

}  // extern "C"
