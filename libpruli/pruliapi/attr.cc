// Typed attribute access of the API: checks, reads and stores.
#include "pruliapi/attr.h"

#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"

extern "C" void attr_function(void) {}

namespace pruliapi {

int CheckTyped(svgml* view, uint32_t element, uint32_t handle, const char* function) {
  const char* kFunction = function;
  if (!HasElements(view)) return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr);
  if (element == PRULI_NULL_ELEMENT) return PRULI_API_FAIL(kPruliInvalid, kElementNull, nullptr);
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, kElementSpecial, nullptr);
  if (handle == 0) return PRULI_API_FAIL(kPruliInvalid, kAttributeNull, nullptr);
  if (Resolve(view, element, nullptr) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr);
  return 0;
}

int ReadStored(svgml* view, uint32_t element, uint32_t handle, const uint8_t** out_value,
               uint32_t* out_datatype, const char* function) {
  const char* kFunction = function;
  void* value = nullptr;
  uint32_t size = 0;
  uint32_t datatype = 0;
  int result = get_xml_elem_attribute(view, element, handle, &value, &size, &datatype);
  if (result != 0 || value == nullptr) {
    return PRULI_API_FAIL(result != 0 ? result : kPruliInvalid, "Cannot get attribute",
                          get_attr_name_by_handle(handle, nullptr));
  }
  *out_value = static_cast<const uint8_t*>(value);
  *out_datatype = (datatype >> 8) & 0x1Fu;
  return 0;
}

int Store(svgml* view, uint32_t element, uint32_t handle, const void* value, uint32_t size,
          const char* function) {
  const char* kFunction = function;
  int result = set_xml_elem_attribute(view, element, handle, value, size);
  if (result != 0) {
    return PRULI_API_FAIL(result, "Cannot set attribute", get_attr_name_by_handle(handle, nullptr));
  }
  return 0;
}

int OutOfRange(const char* message, uint32_t handle, const char* function) {
  const char* kFunction = function;
  return PRULI_API_FAIL(kPruliInvalid, message, get_attr_name_by_handle(handle, nullptr));
}

}  // namespace pruliapi
