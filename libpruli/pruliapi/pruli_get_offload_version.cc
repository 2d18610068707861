// pruliGetOffloadVersion: the version of the engine offload protocol.
#include "offload/offload_message.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_offload_version_function(void) {}

extern "C" {

int pruliGetOffloadVersion(svgml* view, int32_t* out_version) {
  static constexpr char kFunction[] = "pruliGetOffloadVersion";
  pruliapi::EnterIfView(view, kFunction);
  if (out_version == nullptr) return kPruliInvalid;
  *out_version = static_cast<int32_t>(TIVRO_OFFLOAD_VERSION);
  return 0;
}

}  // extern "C"
