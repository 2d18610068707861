// pruliIsParticleSystemLoaded: not supported by this engine (95).
#include "pruliapi/frame.h"

// Sets the loaded flag to 0 and returns kPruliNotSupported for every system; a null output pointer
// gets kPruliInvalid instead.
extern "C" void pruli_is_particle_system_loaded_function(void) {}

extern "C" {

int pruliIsParticleSystemLoaded(svgml* view, uint32_t system, int32_t* out_loaded) {
  static constexpr char kFunction[] = "pruliIsParticleSystemLoaded";
  pruliapi::Enter(view, kFunction);
  if (out_loaded == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_loaded = 0;
  return kPruliNotSupported;
}

}  // extern "C"
