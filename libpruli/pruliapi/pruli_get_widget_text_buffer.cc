// pruliGetWidgetTextBuffer: the stored text of a widget's text child, in
// place.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"

// Finds a child of the widget, reads its "text-buffer" attribute through a temporary handle and
// returns a pointer to the stored bytes with their length.
extern "C" void pruli_get_widget_text_buffer_function(void) {}

extern "C" {

int pruliGetWidgetTextBuffer(svgml* view, uint32_t widget, const char* child, const char* ns,
                             const char** out_text, int32_t* out_length) {
  static constexpr char kFunction[] = "pruliGetWidgetTextBuffer";
  pruliapi::Enter(view, kFunction);
  if (out_text != nullptr) *out_text = nullptr;
  if (out_length != nullptr) *out_length = 0;
  uint32_t at = pruliapi::WidgetOffset(view, widget, true, kFunction);
  if (at == SVGML_NO_OFFSET) return kPruliInvalid;
  if (out_text == nullptr || out_length == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  // The default child applies only when both arguments are null; a lone child or ns is used as
  // given.
  if (child == nullptr && ns == nullptr) {
    child = "text";
    ns = "*";
  }
  uint32_t target = pruliapi::ChildOffset(view, widget, child, ns);
  if (target == SVGML_NO_OFFSET) {
    return PRULI_API_FAIL(kPruliInvalid, "Text element not found", child != nullptr ? child : ns);
  }
  // From here on the temporary handle has to be released on each path.
  uint32_t handle = pruliapi::TemporaryHandle(view, target);
  if (handle == 0) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, child);
  int result = kPruliInvalid;
  // 11 is the length of "text-buffer" and must change with the name.
  uint32_t attribute =
      create_xml_elem_attribute_handle_from_string(view, handle, "text-buffer", 11);
  void* value = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  if (attribute != 0)
    result = get_xml_elem_attribute(view, handle, attribute, &value, &size, &datatype);
  // Dropping before the result is examined covers success and failure alike.
  pruliapi::Drop(view, handle);
  // Without an attribute handle the read is skipped and result still holds kPruliInvalid.
  if (attribute == 0 || result != 0) {
    return PRULI_API_FAIL(result != 0 ? result : kPruliInvalid, "Cannot get attribute",
                          "text-buffer");
  }
  const auto* bytes = static_cast<const uint8_t*>(value);
  // The undefined marker holds no text.
  if (bytes == nullptr || (size >= 2 && bytes[0] == 0 && bytes[1] == 1)) return 0;
  while (size > 0 && bytes[size - 1] == 0) --size;
  *out_text = static_cast<const char*>(value);
  *out_length = static_cast<int32_t>(size);
  // Stored "hi" plus a terminator has size 3 and reports 2. The pointer refers to the attribute's
  // own storage, so the caller must not free it.
  return 0;
}

}  // extern "C"
