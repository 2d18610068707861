// pruliLoadView2: a new view, read pending (flag set) or read and loaded at once.
#include "pruliapi/frame.h"
#include "pruliapi/views.h"
#include "svgml/svgml.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_load_view2_function(void) {}

extern "C" {

int pruliLoadView2(svgml* view, void* user_data, svgml_view_callback callback, const char* href,
                   int flag) {
  static constexpr char kFunction[] = "pruliLoadView2";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (href == nullptr || href[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kEmptyHref, nullptr);
  }
  if (flag != 0) {
    const int result = load_svgml_view(view, user_data, callback, nullptr, href,
                                       pruliapi::kLoadFlags | pruliapi::kLoadFlagDeferredRead);
    if (result != 0) return PRULI_API_FAIL(result, "Loading of the view failed", href);
    return 0;
  }
  svgml* loaded = nullptr;
  int result =
      load_svgml_view3(view, user_data, callback, nullptr, href, pruliapi::kLoadFlags, &loaded);
  if (result != 0 || loaded == nullptr) {
    return PRULI_API_FAIL(result != 0 ? result : kPruliInvalid, "Loading of the view failed", href);
  }
  // Read now and sent "load", instead of by the pending work.
  result = read_svgml_view(loaded, 0);
  if (result != 0) {
    delete_svgml(loaded);
    return PRULI_API_FAIL(result, "Loading of the view failed", href);
  }
  return 0;
}

}  // extern "C"
