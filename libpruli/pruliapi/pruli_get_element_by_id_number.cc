// pruliGetElementByIdNumber: the element with a unique id number.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

// Searches the view's records one by one for a number, so the cost grows with the size of the
// view. A match comes back as a temporary handle, and no match gives 0 without a report.
extern "C" void pruli_get_element_by_id_number_function(void) {}

extern "C" {

uint32_t pruliGetElementByIdNumber(svgml* view, uint32_t number) {
  static constexpr char kFunction[] = "pruliGetElementByIdNumber";
  pruliapi::Enter(view, kFunction);
  // This test comes first so that a special value at or below PRULI_RESERVED_ELEMENT is returned
  // as itself and not as 0.
  if (pruliapi::IsSpecial(number)) return number;
  if (number <= PRULI_RESERVED_ELEMENT) return 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  pruliapi::Range range{view->first_offset, view->end_offset, SVGML_NO_OFFSET};
  pruliapi::Filter any;
  any.any = true;
  bool broken = false;
  for (uint32_t at = pruliapi::WalkFrom(view, range.begin, range, any, false, &broken);
       at != SVGML_NO_OFFSET;) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    if (element->number == number) return pruliapi::TemporaryHandle(view, at);
    at = pruliapi::WalkNext(view, at, element, range, any, false, &broken);
  }
  return 0;
}

}  // extern "C"
