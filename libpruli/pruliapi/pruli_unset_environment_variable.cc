// pruliUnsetEnvironmentVariable: removes a variable from the engine's environment.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_unset_environment_variable_function(void) {}

extern "C" {

int pruliUnsetEnvironmentVariable(svgml* view, const char* name) {
  static constexpr char kFunction[] = "pruliUnsetEnvironmentVariable";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (name == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Name must not be null", nullptr);
  const int result = glueUnsetEnvironmentVariable(view->ctx, name);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to unset environment variable", name);
  return 0;
}

}  // extern "C"
