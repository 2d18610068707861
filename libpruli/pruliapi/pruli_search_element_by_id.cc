// pruliSearchElementById: an id in the view, then up its chain of parent views.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_search_element_by_id_function(void) {}

extern "C" {

uint32_t pruliSearchElementById(svgml* view, const char* id, const char* ns) {
  static constexpr char kFunction[] = "pruliSearchElementById";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  // An empty filter means the namespace of the view's top element.
  if (ns == nullptr || ns[0] == '\0') {
    const svgelement* top = get_svgml_elem(view, view->first_offset, 0);
    ns = top != nullptr ? get_svgml_name(view, pruliapi::NsOf(top)) : "*";
    if (ns == nullptr) ns = "";
  }
  // A chain deeper than any real one is taken as broken.
  int hops = 0;
  for (svgml* at = view; at != nullptr && hops < 64; at = at->definition, ++hops) {
    if (!pruliapi::HasElements(at)) continue;
    uint32_t found = pruliGetElementById(at, 0, id, ns);
    if (found != 0) return found;
    if (id == nullptr || id[0] == '\0') return 0;
  }
  return 0;
}

}  // extern "C"
