// pruliIterateNextElement: the next element, the current handle freed.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Steps a walk forward and frees the handle it leaves, so callers must not use current again.
extern "C" void pruli_iterate_next_element_function(void) {}

extern "C" {

uint32_t pruliIterateNextElement(svgml* view, uint32_t root, uint32_t current, const char* ns) {
  static constexpr char kFunction[] = "pruliIterateNextElement";
  pruliapi::Enter(view, kFunction);
  if (current == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0u;
  // A special root ends the walk, but current is still freed.
  if (pruliapi::IsSpecial(root) || current <= PRULI_RESERVED_ELEMENT) {
    if (current > PRULI_RESERVED_ELEMENT) pruliDeleteElementHandle(view, current);
    return 0;
  }
  // The lookup starts from current, so it has to come before the delete.
  uint32_t next = pruliGetNextElement(view, root, current, ns);
  pruliDeleteElementHandle(view, current);
  return next;
}

}  // extern "C"
