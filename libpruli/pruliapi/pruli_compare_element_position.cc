// pruliCompareElementPosition: b's position relative to a.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_compare_element_position_function(void) {}

extern "C" {

int pruliCompareElementPosition(svgml* view, uint32_t a, uint32_t b) {
  static constexpr char kFunction[] = "pruliCompareElementPosition";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::IsSpecial(a) || pruliapi::IsSpecial(b)) {
    return a == b ? PRULI_POSITION_SAME : PRULI_POSITION_DISCONNECTED;
  }
  if (a == PRULI_NULL_ELEMENT || b == PRULI_NULL_ELEMENT) return PRULI_POSITION_DISCONNECTED;
  if (!pruliapi::HasElements(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr),
           PRULI_POSITION_DISCONNECTED;
  }
  uint32_t at_a, at_b;
  const svgelement* first = pruliapi::Resolve(view, a, &at_a);
  const svgelement* second = pruliapi::Resolve(view, b, &at_b);
  if (first == nullptr || second == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr),
           PRULI_POSITION_DISCONNECTED;
  }
  if (at_a == at_b) return PRULI_POSITION_SAME;
  if (at_b > at_a) {
    return at_b < at_a + first->subtree_size
               ? PRULI_POSITION_CONTAINED_BY | PRULI_POSITION_FOLLOWING
               : PRULI_POSITION_FOLLOWING;
  }
  return at_a < at_b + second->subtree_size ? PRULI_POSITION_CONTAINS | PRULI_POSITION_PRECEDING
                                            : PRULI_POSITION_PRECEDING;
}

}  // extern "C"
