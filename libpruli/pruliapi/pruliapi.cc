// The calling frame of the public API, the application record handed to the
// engine at start-up, and the API's error log.
#include "pruliapi/pruliapi.h"

#include "event/event_context.h"
#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

extern "C" void pruliapi_function(void) {}

namespace {
pruli_application g_application;
bool g_registered = false;
}  // namespace

namespace pruliapi {

void Enter(svgml* view, const char* function) { (void)check_pruli_api_entry(view, function, 1); }

void EnterStrict(svgml* view, const char* function) {
  (void)check_pruli_api_entry(view, function, 0);
}

void EnterIfView(svgml* view, const char* function) {
  if (view != nullptr) Enter(view, function);
}

bool IsValidView(const svgml* view) { return view != nullptr && view->ctx != nullptr; }

bool HasElements(const svgml* view) {
  return IsValidView(view) && view->record != nullptr && view->handles != nullptr;
}

int Fail(const char* file, int line, int code, const char* message, const char* subject,
         const char* function) {
  return fatal_error(file, line, message, subject, function, code);
}

svgelement* Resolve(svgml* view, uint32_t handle, uint32_t* out_offset) {
  if (out_offset != nullptr) *out_offset = SVGML_NO_OFFSET;
  if (handle <= PRULI_RESERVED_ELEMENT || !HasElements(view)) return nullptr;
  if (get_xml_elem_offset(view, handle) == SVGML_NO_OFFSET) return nullptr;
  return get_svgelem(view, handle, out_offset);
}

uint32_t TemporaryHandle(svgml* view, uint32_t offset) {
  if (offset == SVGML_NO_OFFSET) return 0;
  return get_xml_elem_handle_by_user(view, offset);
}

void Drop(svgml* view, uint32_t handle) {
  if (handle > PRULI_RESERVED_ELEMENT) (void)delete_xml_elem_handle(view, handle);
}

}  // namespace pruliapi

extern "C" {

void register_initial_application(const pruli_application* application) {
  g_registered = application != nullptr;
  g_application = application != nullptr ? *application : pruli_application{};
}

int pruli_registered_app(glueviewcontext* view, pruli_application* out) {
  if (view == nullptr || view->context == nullptr || out == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  *out = g_registered ? g_application : pruli_application{};
  return 0;
}

#if defined(VEK_HOST)
// A platform with a host of its own (the Java host's bridge) replaces it.
// The firmware's configuration runs the device layer's low-power app
// (tivro/widgets/zandrelface/vendor_get_app.cc).
__attribute__((weak)) int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out) {
  (void)ignored;
  return pruli_registered_app(view, out);
}
#endif

}  // extern "C"
