// pruliGetCanvasPaintContext: the paint context of the canvas element being painted, made on first
// use.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

// Follows the same checks as pruliGetCanvasDrawingContext but asks get_drawing_context with the
// selector 1. Each failure is reported and returns null.
extern "C" void pruli_get_canvas_paint_context_function(void) {}

extern "C" {

svgml_drawing* pruliGetCanvasPaintContext(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetCanvasPaintContext";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  }
  // Resolve gets no offset pointer because only the element's existence matters here; the context
  // lookup takes the handle itself.
  if (element <= PRULI_RESERVED_ELEMENT || pruliapi::Resolve(view, element, nullptr) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), nullptr;
  }
  svgml_drawing* context = get_drawing_context(view, element, 1);
  if (context == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, "No paint context for the element", nullptr), nullptr;
  }
  return context;
}

}  // extern "C"
