// pruliGetAttributeValueWithType: an attribute read through the typed getter
// a type name selects.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"

// Checks that the type name and the output size agree, looks the attribute up by name, then hands
// its handle to the one typed getter that writes the output. The size is settled before the output
// pointer is cast, so the chosen getter gets a buffer of the size its type calls for. Success is
// 0, and a failure is logged through Failed and returned as a nonzero code.
extern "C" void pruli_get_attribute_value_with_type_function(void) {}

namespace {

constexpr char kFunction[] = "pruliGetAttributeValueWithType";

int Failed(int line, int code, const char* name) {
  pruliLogError(__FILE__, line, code, "Cannot get attribute", name, kFunction);
  pruliDebugbreak();
  return code;
}

}  // namespace

extern "C" {

int pruliGetAttributeValueWithType(svgml* view, uint32_t element, const char* name,
                                   const char* type, void* output, int size) {
  if (element <= PRULI_RESERVED_ELEMENT || name == nullptr || name[0] == '\0' || type == nullptr ||
      type[0] == '\0' || output == nullptr) {
    return Failed(__LINE__, kPruliInvalid, name);
  }
  bool word = pruli_strcmp(type, "color") == 0 || pruli_strcmp(type, "float") == 0 ||
              pruli_strcmp(type, "int") == 0;
  bool length = pruli_strcmp(type, "length") == 0;
  bool transform = pruli_strcmp(type, "transform") == 0;
  bool text = pruli_strcmp(type, "string") == 0;
  // Each type accepts one exact size, except string, which takes any positive one. "float" with
  // size 4 passes and "float" with size 8 is refused. An unknown type name leaves all four flags
  // false and fails here too.
  if (!(word && size == 4) && !(length && size == static_cast<int>(sizeof(pruli_length))) &&
      !(transform && size == static_cast<int>(sizeof(pruli_transform))) && !(text && size > 0)) {
    return Failed(__LINE__, kPruliInvalid, name);
  }
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return Failed(__LINE__, kPruliInvalid, name);
  int result;
  if (text) {
    result = pruliGetAttributeValue(view, element, handle, static_cast<char*>(output), size);
  } else if (length) {
    result =
        pruliGetLengthAttributeValue(view, element, handle, static_cast<pruli_length*>(output));
  } else if (transform) {
    result = pruliGetTransformAttributeValue(view, element, handle,
                                             static_cast<pruli_transform*>(output));
  } else if (type[0] == 'c') {
    // Only color, float and int can reach this point, so the first letter tells them apart.
    // Another word type starting with c or f would need a longer comparison.
    result = pruliGetColorAttributeValue(view, element, handle, static_cast<uint32_t*>(output));
  } else if (type[0] == 'f') {
    result = pruliGetFloatAttributeValue(view, element, handle, static_cast<float*>(output));
  } else {
    result = pruliGetIntAttributeValue(view, element, handle, static_cast<int32_t*>(output));
  }
  return result != 0 ? Failed(__LINE__, result, name) : 0;
}

}  // extern "C"
