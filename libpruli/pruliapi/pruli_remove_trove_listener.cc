// pruliRemoveTroveListener: the view stops listening to a trove value.
#include "pruliapi/frame.h"
#include "pruliapi/trove_api.h"
#include "svgml/svgml_trove.h"
#include "trove/trove.h"

extern "C" void pruli_remove_trove_listener_function(void) {}

extern "C" {

int pruliRemoveTroveListener(svgml* view, const char* name) {
  static constexpr char kFunction[] = "pruliRemoveTroveListener";
  if (name == nullptr || name[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Name must not be null", nullptr);
  }
  pruliapi::Enter(view, kFunction);
  trove* store = pruliapi::TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  int id = 0;
  if (get_trove_value_id(store, name, &id) != 0) return 0;
  const int result = remove_svgml_trove_listener(view, id);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to remove trove listener", name);
  return 0;
}

}  // extern "C"
