// pruliMoveViewTop: moves the view to the end of the list, where it is the topmost.
#include "pruliapi/frame.h"
#include "view/view_lifecycle.h"

extern "C" void pruli_move_view_top_function(void) {}

extern "C" {

int pruliMoveViewTop(svgml* view) {
  static constexpr char kFunction[] = "pruliMoveViewTop";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  // Unlinking the first view moves the context's first-view pointer on.
  const int result = move_svgml_view(view, nullptr);
  if (result != 0) return PRULI_API_FAIL(result, "Moving of the view failed", nullptr);
  return 0;
}

}  // extern "C"
