// pruliGetCanvasDrawingContext: the recording drawing context of a canvas element, made on first
// use.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

// Checks the view, then the element, and returns the context that get_drawing_context gives for
// the selector 0. Each failure is reported and returns null.
extern "C" void pruli_get_canvas_drawing_context_function(void) {}

extern "C" {

svgml_drawing* pruliGetCanvasDrawingContext(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetCanvasDrawingContext";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view)) {
    // The comma operator runs the report first and then yields null, so the return value does not
    // depend on what the macro evaluates to.
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  if (element <= PRULI_RESERVED_ELEMENT || pruliapi::Resolve(view, element, nullptr) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), nullptr;
  }
  svgml_drawing* context = get_drawing_context(view, element, 0);
  if (context == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "No drawing context for the element", nullptr), nullptr;
  }
  return context;
}

}  // extern "C"
