// pruliIsParentElement: whether the child's parent is the parent.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Compares the parent offset stored in the child's record with the offset the parent handle
// resolves to, so only the direct parent matches, not a higher ancestor.
extern "C" void pruli_is_parent_element_function(void) {}

extern "C" {

int pruliIsParentElement(svgml* view, uint32_t parent, uint32_t child) {
  static constexpr char kFunction[] = "pruliIsParentElement";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::IsSpecial(parent) || pruliapi::IsSpecial(child)) return 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  const svgelement* record = pruliapi::Resolve(view, child, nullptr);
  if (record == nullptr) return 0;
  // A null parent asks whether the child is at the top level, which its record marks with
  // SVGML_NO_OFFSET.
  if (parent == PRULI_NULL_ELEMENT) return record->parent == SVGML_NO_OFFSET ? 1 : 0;
  uint32_t offset;
  if (pruliapi::Resolve(view, parent, &offset) == nullptr) return 0;
  return record->parent == offset ? 1 : 0;
}

}  // extern "C"
