// What the trove functions share.
#include "pruliapi/trove_api.h"

#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_elem.h"

namespace pruliapi {

trove* TroveOf(svgml* view) {
  if (!IsValidView(view) || view->record == nullptr) return nullptr;
  return static_cast<trove*>(glueGetTrove(view->ctx));
}

bool IsListeningElement(svgml* view, uint32_t element, uint32_t* out_offset) {
  if (element <= PRULI_RESERVED_ELEMENT || view->handles == nullptr) return false;
  const svgelement* record = Resolve(view, element, out_offset);
  return record != nullptr && (record->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_WIDGET;
}

}  // namespace pruliapi
