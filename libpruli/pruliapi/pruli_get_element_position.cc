// pruliGetElementPosition: an element's position in its view from the layout.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"

// Resolves the element to its record offset, asks the layout for position and size together, and
// passes on the position. The layout fills local variables that are copied out on success only, so
// a failing call leaves zeros in the outputs.
extern "C" void pruli_get_element_position_function(void) {}

extern "C" {

int pruliGetElementPosition(svgml* view, uint32_t element, int32_t* out_x, int32_t* out_y) {
  static constexpr char kFunction[] = "pruliGetElementPosition";
  pruliapi::Enter(view, kFunction);
  // Each pointer is tested alone, so a call with one null pointer still clears the other output
  // before it is refused.
  if (out_x != nullptr) *out_x = 0;
  if (out_y != nullptr) *out_y = 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (out_x == nullptr || out_y == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "x or y must not be null", nullptr);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (pruliapi::IsSpecial(element))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  uint32_t offset;
  const svgelement* record = pruliapi::Resolve(view, element, &offset);
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  int x = 0, y = 0, width = 0, height = 0;
  int result = get_elem_position_and_size(view, offset, &x, &y, &width, &height);
  // The layout's own code is returned here, not kPruliInvalid, and the report carries the
  // element's id text.
  if (result != 0) {
    return PRULI_API_FAIL(result, "Failed to get element position",
                          get_svgml_name(view, pruliapi::IdOf(record)));
  }
  *out_x = x;
  *out_y = y;
  return 0;
}

}  // extern "C"
