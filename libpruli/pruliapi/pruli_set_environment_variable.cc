// pruliSetEnvironmentVariable: sets a variable of the engine's environment.
#include "glue/glue_host_bridge.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_environment_variable_function(void) {}

extern "C" {

int pruliSetEnvironmentVariable(svgml* view, const char* name, const char* value) {
  static constexpr char kFunction[] = "pruliSetEnvironmentVariable";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (name == nullptr || value == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Name and value must not be null", nullptr);
  const int result = glueSetEnvironmentVariable(view->ctx, name, value);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set environment variable", name);
  return 0;
}

}  // extern "C"
