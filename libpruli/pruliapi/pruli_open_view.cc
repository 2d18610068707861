// pruliOpenView: a view opened (read at once) from markup at an href.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_open_view_function(void) {}

extern "C" {

svgml* pruliOpenView(svgml* view, const char* href) {
  static constexpr char kFunction[] = "pruliOpenView";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  if (href == nullptr || href[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kEmptyHref, nullptr), nullptr;
  }
  return open_svgml_view(view, nullptr, nullptr, href, 0);
}

}  // extern "C"
