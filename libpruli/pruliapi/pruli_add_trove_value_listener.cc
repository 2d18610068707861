// pruliAddTroveValueListener: a widget element listens to a trove value.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "svgml/svgml_trove.h"
#include "trove/trove.h"

extern "C" void pruli_add_trove_value_listener_function(void) {}

extern "C" {

int pruliAddTroveValueListener(svgml* view, uint32_t element, const char* name) {
  static constexpr char kFunction[] = "pruliAddTroveValueListener";
  if (name == nullptr || name[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Name must not be null", nullptr);
  }
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t offset = 0;
  if (!pruliapi::IsListeningElement(view, element, &offset)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kListenerElement, nullptr);
  }
  int id = 0;
  int result = register_trove_value(store, name, nullptr, &id);
  if (result == kPruliNotPermitted) return result;
  if (result != 0) return PRULI_API_FAIL(result, "Failed to register trove value", name);
  result = add_widget_trove_listener(view, offset, id);
  if (result == 0 || result == kPruliAlreadySet) return result;
  return PRULI_API_FAIL(result, "Failed to add trove listener", name);
}

}  // extern "C"
