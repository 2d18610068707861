// pruliGetStringAttributeLength: the text length of a name or string
// attribute.
#include "libc/pruli_string.h"
#include "pruliapi/attr.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_names.h"

// Turns a typed attribute handle into a text length. The handle's datatype picks the route: a name
// attribute stores a 16-bit id whose text is looked up in the view, while a string attribute
// stores the characters themselves.
extern "C" void pruli_get_string_attribute_length_function(void) {}

extern "C" {

int pruliGetStringAttributeLength(svgml* view, uint32_t element, uint32_t handle,
                                  int32_t* out_length) {
  static constexpr char kFunction[] = "pruliGetStringAttributeLength";
  pruliapi::Enter(view, kFunction);
  if (out_length == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  *out_length = 0;
  int result = pruliapi::CheckTyped(view, element, handle, kFunction);
  if (result != 0) return result;
  uint32_t datatype = pruliapi::DatatypeOf(handle);
  // The test uses the type the handle declares, not stored_type, which is fetched below but never
  // consulted.
  if (datatype != SVGML_DT_NAME && datatype != SVGML_DT_STRING) {
    return PRULI_API_FAIL(kPruliInvalid, "Attribute is not STRING type",
                          get_attr_name_by_handle(handle, nullptr));
  }
  void* value = nullptr;
  uint32_t size = 0;
  uint32_t stored_type = 0;
  result = get_xml_elem_attribute(view, element, handle, &value, &size, &stored_type);
  if (result != 0) {
    return PRULI_API_FAIL(result, "Cannot get attribute", get_attr_name_by_handle(handle, nullptr));
  }
  // An absent value is a success of length 0, already set before the checks.
  if (value == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(value);
  if (datatype == SVGML_DT_NAME) {
    if (size < 2) return 0;
    uint16_t name;
    // Copying the two bytes avoids reading a uint16_t through a pointer that may be unaligned.
    pruli_memcpy(&name, bytes, sizeof(name));
    const char* text = get_svgml_name(view, name);
    *out_length = text != nullptr ? pruli_strlen(text) : 0;
    return 0;
  }
  // The undefined string marker holds no text; a stored terminator is not
  // part of the length.
  if (size >= 2 && bytes[0] == 0 && bytes[1] == 1) return 0;
  while (size > 0 && bytes[size - 1] == 0) --size;
  *out_length = static_cast<int32_t>(size);
  // Stored bytes 'a', 'b', 0 with size 3 give 2; a value made only of zeros gives 0.
  return 0;
}

}  // extern "C"
