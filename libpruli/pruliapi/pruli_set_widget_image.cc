// pruliSetWidgetImage: "setimage" to a widget, or to its child by id.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_set_widget_image_function(void) {}

extern "C" {

int pruliSetWidgetImage(svgml* view, uint32_t widget, const char* child, const char* ns,
                        const char* path) {
  static constexpr char kFunction[] = "pruliSetWidgetImage";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, widget, true, kFunction) == SVGML_NO_OFFSET)
    return kPruliInvalid;
  if (path == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Image path must not be null", nullptr);
  uint32_t target = pruliapi::ChildOffset(view, widget, child, ns);
  if (target == SVGML_NO_OFFSET) {
    return PRULI_API_FAIL(kPruliInvalid, "Image element not found", child != nullptr ? child : ns);
  }
  int result;
  if (child != nullptr && pruliapi::IsImageKind(view, target)) {
    uint32_t element = pruliapi::TemporaryHandle(view, target);
    result = pruliSetElementAttributeValue(view, element, "href", path);
    pruliapi::Drop(view, element);
  } else {
    result = pruliapi::Request(view, target, pruliapi::kRequestSetImage, pruli_strlen(path),
                               PRULI_UNDEFINED, reinterpret_cast<intptr_t>(path));
  }
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to set image", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
