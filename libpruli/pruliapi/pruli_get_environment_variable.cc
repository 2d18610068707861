// pruliGetEnvironmentVariable: a value of the engine's environment, or null.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

// Passes the name and its explicit length to the host bridge with the view's context. An invalid
// view, a null name or a zero length is reported and gives null.
extern "C" void pruli_get_environment_variable_function(void) {}

extern "C" {

const char* pruliGetEnvironmentVariable(svgml* view, const char* name, int length) {
  static constexpr char kFunction[] = "pruliGetEnvironmentVariable";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  if (name == nullptr || length == 0) {
    return PRULI_API_FAIL(kPruliInvalid, "Name must not be null or empty", nullptr), nullptr;
  }
  return glueGetEnvironmentVariable(view->ctx, name, length);
}

}  // extern "C"
