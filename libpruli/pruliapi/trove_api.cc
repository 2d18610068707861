// What the trove functions share.
#include "pruliapi/trove_api.h"

#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_trove.h"

namespace pruliapi {

// Finds the trove behind a view and changes the value listeners of widget elements.
// ChangeValueListener turns the name into an id and passes it with the widget's offset to
// `change`, which does the actual adding or removing.
trove* TroveOf(svgml* view) {
  if (!IsValidView(view) || view->record == nullptr) return nullptr;
  return static_cast<trove*>(glueGetTrove(view->ctx));
}

bool IsListeningElement(svgml* view, uint32_t element, uint32_t* out_offset) {
  // Reserved handles and views without a handle table are refused before Resolve is called.
  if (element <= PRULI_RESERVED_ELEMENT || view->handles == nullptr) return false;
  const svgelement* record = Resolve(view, element, out_offset);
  return record != nullptr && (record->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_WIDGET;
}

int ChangeValueListener(svgml* view, uint32_t element, const char* name, const char* function,
                        int (*change)(svgml* view, uint32_t widget, int id), int tolerated,
                        const char* failure) {
  const char* const kFunction = function;
  if (name == nullptr || name[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Name must not be null", nullptr);
  }
  Enter(view, kFunction);
  trove* store = TroveOf(view);
  if (store == nullptr) return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr);
  uint32_t offset = 0;
  if (!IsListeningElement(view, element, &offset)) {
    return PRULI_API_FAIL(kPruliInvalid, kListenerElement, nullptr);
  }
  int id = 0;
  int result = register_trove_value(store, name, nullptr, &id);
  // Handed back without a report, unlike the other failures of this step.
  if (result == kPruliNotPermitted) return result;
  if (result != 0) return PRULI_API_FAIL(result, "Failed to register trove value", name);
  result = change(view, offset, id);
  // `tolerated` is a second result the caller accepts as ordinary, so it is returned as it is and
  // not logged.
  if (result == 0 || result == tolerated) return result;
  return PRULI_API_FAIL(result, failure, name);
}

}  // namespace pruliapi
