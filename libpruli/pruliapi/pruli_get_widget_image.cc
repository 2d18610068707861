// pruliGetWidgetImage: "getimage" from a widget, or its child by id.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_get_widget_image_function(void) {}

extern "C" {

int pruliGetWidgetImage(svgml* view, uint32_t widget, const char* child, const char* ns,
                        char* buffer, int size) {
  static constexpr char kFunction[] = "pruliGetWidgetImage";
  pruliapi::Enter(view, kFunction);
  if (pruliapi::WidgetOffset(view, widget, true, kFunction) == SVGML_NO_OFFSET)
    return kPruliInvalid;
  if (buffer == nullptr || size <= 0)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  buffer[0] = '\0';
  uint32_t target = pruliapi::ChildOffset(view, widget, child, ns);
  if (target == SVGML_NO_OFFSET)
    return PRULI_API_FAIL(kPruliInvalid, "Image element not found", child != nullptr ? child : ns);
  if (child != nullptr && pruliapi::IsImageKind(view, target)) {
    uint32_t element = pruliapi::TemporaryHandle(view, target);
    int result = pruliGetElementAttributeValue(view, element, "href", buffer, size);
    pruliapi::Drop(view, element);
    if (result != 0) return PRULI_API_FAIL(result, "Failed to get image", child);
    return 0;
  }
  // The handler counts the bytes it wrote: a count that reaches the buffer's
  // size means the value did not fit, whatever the handler answered.
  int32_t written = 0;
  int result =
      pruliapi::Request(view, target, pruliapi::kRequestGetImage, size,
                        reinterpret_cast<intptr_t>(&written), reinterpret_cast<intptr_t>(buffer));
  if (written >= size) {
    buffer[size - 1] = '\0';
    return PRULI_API_FAIL(kPruliTooBig, "image path too long", pruliapi::IdAt(view, target));
  }
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to get image", pruliapi::IdAt(view, target));
  return 0;
}

}  // extern "C"
