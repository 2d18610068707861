// pruliGetElementVertexes: an element's four corner points (x, y pairs),
// relative to a reference element or, for 0, to the view.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"

// Resolves the element and the optional reference to record offsets, then has the layout write the
// corner points straight into the caller's array. The array must hold eight floats. It is zeroed
// at the start and again if the layout fails, so an error leaves no partial points.
extern "C" void pruli_get_element_vertexes_function(void) {}

extern "C" {

int pruliGetElementVertexes(svgml* view, uint32_t reference, uint32_t element, float* out_points) {
  static constexpr char kFunction[] = "pruliGetElementVertexes";
  pruliapi::Enter(view, kFunction);
  if (out_points != nullptr) {
    for (int i = 0; i < 8; ++i) out_points[i] = 0.0f;
  }
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (out_points == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  // The reference is tested as well, since a special element has no place as the origin of the
  // points.
  if (pruliapi::IsSpecial(element) || pruliapi::IsSpecial(reference))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr);
  uint32_t offset;
  const svgelement* record = pruliapi::Resolve(view, element, &offset);
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  // The view is the default origin. Resolve replaces it with the reference's offset when one is
  // given, and a reference that does not resolve is an error, not a fall back to the view.
  uint32_t ancestor = SVGML_LAYOUT_VIEW;
  if (reference != PRULI_NULL_ELEMENT && pruliapi::Resolve(view, reference, &ancestor) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  }
  int result = get_elem_vertexes(view, ancestor, nullptr, nullptr, offset, 8, out_points, nullptr);
  if (result != 0) {
    // The layout was given the caller's array itself, so the zeros written at the start can no
    // longer be relied on.
    for (int i = 0; i < 8; ++i) out_points[i] = 0.0f;
    return PRULI_API_FAIL(result, "Failed to get element vertexes",
                          get_svgml_name(view, pruliapi::IdOf(record)));
  }
  return 0;
}

}  // extern "C"
