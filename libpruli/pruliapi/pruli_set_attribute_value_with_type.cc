// pruliSetAttributeValueWithType: an attribute written through the typed
// setter a type name selects.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_attribute_value_with_type_function(void) {}

namespace {

constexpr char kFunction[] = "pruliSetAttributeValueWithType";

int Failed(int line, int code, const char* name) {
  pruliLogError(__FILE__, line, code, "Cannot set attribute", name, kFunction);
  pruliDebugbreak();
  return code;
}

}  // namespace

extern "C" {

int pruliSetAttributeValueWithType(svgml* view, uint32_t element, const char* name,
                                   const char* type, const void* value) {
  if (element <= PRULI_RESERVED_ELEMENT || name == nullptr || name[0] == '\0' || type == nullptr ||
      type[0] == '\0' || value == nullptr) {
    return Failed(__LINE__, kPruliInvalid, name);
  }
  enum { kColor, kInt, kFloat, kLength, kTransform, kString, kOther } kind = kOther;
  if (pruli_strcmp(type, "color") == 0) kind = kColor;
  if (pruli_strcmp(type, "int") == 0) kind = kInt;
  if (pruli_strcmp(type, "float") == 0) kind = kFloat;
  if (pruli_strcmp(type, "length") == 0) kind = kLength;
  if (pruli_strcmp(type, "transform") == 0) kind = kTransform;
  if (pruli_strcmp(type, "string") == 0) kind = kString;
  if (kind == kOther) return Failed(__LINE__, kPruliInvalid, name);
  uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) return Failed(__LINE__, kPruliInvalid, name);
  int result = kPruliInvalid;
  switch (kind) {
    case kColor: {
      uint32_t color;
      pruli_memcpy(&color, value, sizeof(color));
      result = pruliSetColorAttributeValue(view, element, handle, color);
      break;
    }
    case kInt: {
      int32_t number;
      pruli_memcpy(&number, value, sizeof(number));
      result = pruliSetIntAttributeValue(view, element, handle, number);
      break;
    }
    case kFloat: {
      float number;
      pruli_memcpy(&number, value, sizeof(number));
      result = pruliSetFloatAttributeValue(view, element, handle, number);
      break;
    }
    case kLength:
      result = pruliSetLengthAttributeValue(view, element, handle,
                                            static_cast<const pruli_length*>(value));
      break;
    case kTransform:
      result = pruliSetTransformAttributeValue(view, element, handle,
                                               static_cast<const pruli_transform*>(value));
      break;
    case kString:
      result = pruliSetAttributeValue(view, element, handle, static_cast<const char*>(value));
      break;
    case kOther:
      break;
  }
  return result != 0 ? Failed(__LINE__, result, name) : 0;
}

}  // extern "C"
