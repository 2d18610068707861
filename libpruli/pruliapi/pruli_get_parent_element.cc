// pruliGetParentElement: the nearest ancestor that passes the filter.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_get_parent_element_function(void) {}

extern "C" {

uint32_t pruliGetParentElement(svgml* view, uint32_t element, const char* ns) {
  static constexpr char kFunction[] = "pruliGetParentElement";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (pruliapi::IsSpecial(element))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  if (record == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
  // Here a filter beginning with "*" and longer than it is a name.
  pruliapi::Filter filter =
      ns != nullptr && ns[0] == '*' && ns[1] != '\0'
          ? pruliapi::Filter{false, is_existing_name(find_svgml_name(view, ns)) == 0,
                             find_svgml_name(view, ns)}
          : pruliapi::MakeFilter(view, ns, record);
  // Parents precede their children: the chain ends within the buffer.
  for (uint32_t at = record->parent; at != SVGML_NO_OFFSET;) {
    const svgelement* parent = get_svgml_elem(view, at, 0);
    if (parent == nullptr)
      return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0u;
    if (pruliapi::Passes(filter, parent)) return pruliapi::TemporaryHandle(view, at);
    if (parent->parent != SVGML_NO_OFFSET && parent->parent >= at) break;
    at = parent->parent;
  }
  return 0;
}

}  // extern "C"
