// pruliGetViewHref: the view's href text.
#include "pruliapi/frame.h"

// Hands out the path held in the view's record.
extern "C" void pruli_get_view_href_function(void) {}

extern "C" {

const char* pruliGetViewHref(svgml* view) {
  static constexpr char kFunction[] = "pruliGetViewHref";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  if (view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "Invalid view umem", nullptr), nullptr;
  }
  // This is the record's own text, not a copy, so it must not outlive the record.
  return view->record->path;
}

}  // extern "C"
