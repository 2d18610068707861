// pruliGetViewportSize: the view's layout size.
#include "pruliapi/frame.h"

// Copies the layout width and height from the view's record.
extern "C" void pruli_get_viewport_size_function(void) {}

extern "C" {

int pruliGetViewportSize(svgml* view, int32_t* out_width, int32_t* out_height) {
  static constexpr char kFunction[] = "pruliGetViewportSize";
  pruliapi::Enter(view, kFunction);
  // On this failure the outputs are not touched, so callers must check the result before using
  // them.
  if (!pruliapi::IsValidView(view) || view->record == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  // Either output may be null.
  if (out_width != nullptr) *out_width = view->record->view_width;
  if (out_height != nullptr) *out_height = view->record->view_height;
  return 0;
}

}  // extern "C"
