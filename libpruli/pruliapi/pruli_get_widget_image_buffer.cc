// pruliGetWidgetImageBuffer: inline bitmap data of a widget's image child.
// Images of this engine always name their bitmap by path, so a found image
// answers "not supported".
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_get_widget_image_buffer_function(void) {}

extern "C" {

int pruliGetWidgetImageBuffer(svgml* view, uint32_t widget, const char* child, const char* ns,
                              const void** out_data, int32_t* out_size) {
  static constexpr char kFunction[] = "pruliGetWidgetImageBuffer";
  pruliapi::Enter(view, kFunction);
  if (out_data != nullptr) *out_data = nullptr;
  if (out_size != nullptr) *out_size = 0;
  uint32_t at = pruliapi::WidgetOffset(view, widget, true, kFunction);
  if (at == SVGML_NO_OFFSET) return kPruliInvalid;
  if (out_data == nullptr || out_size == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  if (child == nullptr && ns == nullptr) {
    child = "image";
    ns = "*";
  }
  uint32_t target = pruliapi::ChildOffset(view, widget, child, ns);
  if (target == SVGML_NO_OFFSET || !pruliapi::IsImageKind(view, target)) {
    return PRULI_API_FAIL(kPruliInvalid, "Image element not found", child != nullptr ? child : ns);
  }
  return PRULI_API_FAIL(kPruliNotSupported, "Image has no inline bitmap data",
                        pruliapi::IdAt(view, target));
}

}  // extern "C"
