// pruliCreateParticleSystem: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_create_particle_system_function(void) {}

extern "C" {

int pruliCreateParticleSystem(svgml* view, const char* path, uint32_t* out_system) {
  static constexpr char kFunction[] = "pruliCreateParticleSystem";
  pruliapi::Enter(view, kFunction);
  if (out_system == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_system = 0;
  return kPruliNotSupported;
}

}  // extern "C"
