// pruliLoadView3: pruliLoadView that also gives the new view.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_load_view3_function(void) {}

extern "C" {

int pruliLoadView3(svgml* view, void* user_data, svgml_view_callback callback,
                   svgml_script_event_callback script_callback, const char* href,
                   svgml** out_view) {
  static constexpr char kFunction[] = "pruliLoadView3";
  pruliapi::Enter(view, kFunction);
  if (out_view != nullptr) *out_view = nullptr;
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (href == nullptr || href[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kEmptyHref, nullptr);
  }
  svgml* loaded = nullptr;
  const int result = load_svgml_view3(view, user_data, callback, script_callback, href,
                                      pruliapi::kLoadFlags, &loaded);
  if (result != 0) return PRULI_API_FAIL(result, "Loading of the view failed", href);
  if (out_view != nullptr) *out_view = loaded;
  return 0;
}

}  // extern "C"
