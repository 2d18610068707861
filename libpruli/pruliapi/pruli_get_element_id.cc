// pruliGetElementId: an element's id text.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Answers the two special elements with fixed text before the view is checked, so they need no
// loaded elements. Any other handle must resolve to a record, whose id is then looked up among the
// view's names. Failures are reported and give null.
extern "C" void pruli_get_element_id_function(void) {}

extern "C" {

const char* pruliGetElementId(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetElementId";
  pruliapi::Enter(view, kFunction);
  if (element == PRULI_SYSTEM_ELEMENT) return "SYSTEM";
  if (element == PRULI_APPLICATION_ELEMENT) return "APPLICATION";
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), nullptr;
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  if (record == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), nullptr;
  return get_svgml_name(view, pruliapi::IdOf(record));
}

}  // extern "C"
