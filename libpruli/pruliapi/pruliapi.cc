// The application record handed to the engine at start-up, and the API's
// error log.
#include "pruliapi/pruliapi.h"

#include "log/log.h"

extern "C" void pruliapi_function(void) {}

namespace {
pruli_application g_application;
bool g_registered = false;
}  // namespace

extern "C" {

void register_initial_application(const pruli_application* application) {
  g_registered = application != nullptr;
  g_application = application != nullptr ? *application : pruli_application{};
}

int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out) {
  (void)ignored;
  if (view == nullptr || view->context == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out = g_registered ? g_application : pruli_application{};
  return 0;
}

int pruliLogError(const char* source_path, int line, int code, const char* message, const char* argument,
                  const char* argument2) {
  return write_log_entry(source_path, line, code, message, argument, argument2, code);
}

int pruliSetApplicationContext(glueviewcontext* view, void* app_context) {
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  return glueSetAppContext(view->context, app_context);
}

}  // extern "C"
