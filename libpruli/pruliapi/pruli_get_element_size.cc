// pruliGetElementSize: an element's size from the layout.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"

// Works like pruliGetElementPosition, with the same checks in the same order, but passes on the
// width and height of the layout's answer. Both outputs are zeroed first and written again only
// after the layout succeeds.
extern "C" void pruli_get_element_size_function(void) {}

extern "C" {

int pruliGetElementSize(svgml* view, uint32_t element, int32_t* out_width, int32_t* out_height) {
  static constexpr char kFunction[] = "pruliGetElementSize";
  pruliapi::Enter(view, kFunction);
  if (out_width != nullptr) *out_width = 0;
  if (out_height != nullptr) *out_height = 0;
  // The view is checked before the output pointers, so a call that is wrong in both ways reports
  // the view.
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (out_width == nullptr || out_height == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "width or height must not be null", nullptr);
  // Null and special elements are sorted out ahead of Resolve so that each gets its own message.
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (pruliapi::IsSpecial(element))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  uint32_t offset;
  const svgelement* record = pruliapi::Resolve(view, element, &offset);
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  int x = 0, y = 0, width = 0, height = 0;
  // The layout takes the record offset found by Resolve, not the element handle. The x and y
  // variables exist only to complete the call.
  int result = get_elem_position_and_size(view, offset, &x, &y, &width, &height);
  if (result != 0) {
    return PRULI_API_FAIL(result, "Failed to get element size",
                          get_svgml_name(view, pruliapi::IdOf(record)));
  }
  *out_width = width;
  *out_height = height;
  return 0;
}

}  // extern "C"
