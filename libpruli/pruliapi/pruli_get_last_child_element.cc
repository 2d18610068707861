// pruliGetLastChildElement: the last direct child that passes the filter.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_get_last_child_element_function(void) {}

extern "C" {

uint32_t pruliGetLastChildElement(svgml* view, uint32_t element, const char* ns) {
  static constexpr char kFunction[] = "pruliGetLastChildElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecialOrNull, nullptr), 0u;
  pruliapi::Range range;
  const svgelement* start;
  if (pruliapi::RootRange(view, element, &range, &start) != pruliapi::RootResult::kOk)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
  pruliapi::Filter filter = pruliapi::MakeFilter(view, ns, start);
  bool broken = false;
  uint32_t last = SVGML_NO_OFFSET;
  for (uint32_t at = pruliapi::WalkFrom(view, range.begin, range, filter, false, &broken);
       at != SVGML_NO_OFFSET;) {
    const svgelement* child = get_svgml_elem(view, at, 0);
    if (child->parent == range.root) last = at;
    at = pruliapi::WalkNext(view, at, child, range, filter, false, &broken);
  }
  return last != SVGML_NO_OFFSET ? pruliapi::TemporaryHandle(view, last) : 0u;
}

}  // extern "C"
