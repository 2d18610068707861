// pruliGetNextDisplayableElement: the next element under a root, hidden subtrees skipped.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_get_next_displayable_element_function(void) {}

extern "C" {

uint32_t pruliGetNextDisplayableElement(svgml* view, uint32_t root, uint32_t current,
                                        const char* ns) {
  static constexpr char kFunction[] = "pruliGetNextDisplayableElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (pruliapi::IsSpecial(root) || pruliapi::IsSpecial(current)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  }
  if (current == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), 0u;
  pruliapi::Range range;
  const svgelement* start;
  if (pruliapi::RootRange(view, root, &range, &start) != pruliapi::RootResult::kOk) return 0;
  uint32_t offset;
  const svgelement* element = pruliapi::Resolve(view, current, &offset);
  if (element == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
  bool broken = false;
  uint32_t at = pruliapi::WalkNext(view, offset, element, range,
                                   pruliapi::MakeFilter(view, ns, start), true, &broken);
  return pruliapi::TemporaryHandle(view, at);
}

}  // extern "C"
