// pruliGetFirstElement: the first element under a root that passes the filter.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_get_first_element_function(void) {}

extern "C" {

uint32_t pruliGetFirstElement(svgml* view, uint32_t root, const char* ns) {
  static constexpr char kFunction[] = "pruliGetFirstElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (pruliapi::IsSpecial(root))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  pruliapi::Range range;
  const svgelement* start;
  if (pruliapi::RootRange(view, root, &range, &start) != pruliapi::RootResult::kOk) return 0;
  bool broken = false;
  uint32_t at = pruliapi::WalkFrom(view, range.begin, range, pruliapi::MakeFilter(view, ns, start),
                                   false, &broken);
  return pruliapi::TemporaryHandle(view, at);
}

}  // extern "C"
