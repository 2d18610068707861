// pruliGetChildElementCount: the direct children that pass the filter.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Walks the range under the element and counts the records whose parent is the range's root. The
// namespace filter is applied by the walk, so the loop itself tests only the parent. A failure is
// reported and returns 0, which is also the answer for an element without matching children.
extern "C" void pruli_get_child_element_count_function(void) {}

extern "C" {

int pruliGetChildElementCount(svgml* view, uint32_t element, const char* ns) {
  static constexpr char kFunction[] = "pruliGetChildElementCount";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  if (element <= PRULI_RESERVED_ELEMENT) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecialOrNull, nullptr), 0;
  }
  pruliapi::Range range;
  const svgelement* start;
  if (pruliapi::RootRange(view, element, &range, &start) != pruliapi::RootResult::kOk) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0;
  }
  pruliapi::Filter filter = pruliapi::MakeFilter(view, ns, start);
  int count = 0;
  bool broken = false;
  for (uint32_t at = pruliapi::WalkFrom(view, range.begin, range, filter, false, &broken);
       at != SVGML_NO_OFFSET;) {
    const svgelement* child = get_svgml_elem(view, at, 0);
    // Deeper descendants are visited too. For a root with a group and a shape, where the group
    // holds two more shapes, an unfiltered walk counts 2, not 4.
    if (child->parent == range.root) count++;
    at = pruliapi::WalkNext(view, at, child, range, filter, false, &broken);
  }
  return count;
}

}  // extern "C"
