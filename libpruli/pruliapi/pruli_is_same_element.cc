// pruliIsSameElement: whether two handles name one element.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Compares elements by the offsets their handles resolve to, since different handles may name one
// element.
extern "C" void pruli_is_same_element_function(void) {}

extern "C" {

int pruliIsSameElement(svgml* view, uint32_t a, uint32_t b) {
  static constexpr char kFunction[] = "pruliIsSameElement";
  pruliapi::Enter(view, kFunction);
  // Null equals nothing, not even another null.
  if (a == PRULI_NULL_ELEMENT || b == PRULI_NULL_ELEMENT) return 0;
  // Special elements are compared by handle value instead of being resolved.
  if (pruliapi::IsSpecial(a) || pruliapi::IsSpecial(b)) return a == b ? 1 : 0;
  uint32_t at_a, at_b;
  if (pruliapi::Resolve(view, a, &at_a) == nullptr || pruliapi::Resolve(view, b, &at_b) == nullptr)
    return 0;
  return at_a == at_b ? 1 : 0;
}

}  // extern "C"
