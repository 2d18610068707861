// Typed attribute access of the API: checks, reads and stores.
#include "pruliapi/attr.h"

#include <math.h>

#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"

// Moves typed attribute values between the public records and their stored bytes. CheckTyped vets
// the arguments, ReadStored yields raw bytes that ReadLength and ReadTransform decode, and
// WriteLength and WriteTransform build the bytes in the layout those two read. Decoding skips
// undefined parts, so the output record must hold its defaults beforehand, such as those of
// DefaultTransform.
extern "C" void attr_function(void) {}

namespace pruliapi {

int CheckTyped(svgml* view, uint32_t element, uint32_t handle, const char* function) {
  const char* kFunction = function;
  if (!HasElements(view)) return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr);
  if (element == PRULI_NULL_ELEMENT) return PRULI_API_FAIL(kPruliInvalid, kElementNull, nullptr);
  if (element <= PRULI_RESERVED_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, kElementSpecial, nullptr);
  // Only zero is refused here; whether the element carries the attribute is left to the later read
  // or store.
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
  // The datatype number sits in bits 8 to 12 of this word: 0x0512 yields 5.
  uint32_t datatype = 0;
  int result = get_xml_elem_attribute(view, element, handle, &value, &size, &datatype);
  // Success with a null value also counts as a failure, so a 0 result means the output pointer can
  // be read.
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

pruli_length UndefinedLength() {
  pruli_length length;
  length.flags = 1;
  length.percent = 0.0f;
  length.absolute = 0.0f;
  return length;
}

bool IsUndefinedLength(const pruli_length& length) {
  // Bit 0 alone is not enough: with an absolute part of 5 the length still counts as defined.
  return (length.flags & 1u) != 0 && isfinite(length.percent) && isfinite(length.absolute) &&
         fabsf(length.percent) < 1e-5f && fabsf(length.absolute) < 1e-5f;
}

void ReadLength(const uint8_t* stored, pruli_length* out) {
  pruli_length value;
  pruli_memcpy(&value.absolute, stored, 4);
  pruli_memcpy(&value.percent, stored + 4, 4);
  pruli_memcpy(&value.flags, stored + 8, 4);
  if (IsUndefinedLength(value)) return;
  out->percent = value.percent;
  out->absolute = value.absolute;
  // Bits 0 and 1 are replaced and the rest kept: flags 5 with a stored 2 become 6.
  out->flags = (out->flags & ~3u) | (value.flags & 2u);
}

void WriteLength(const pruli_length& length, uint8_t* stored) {
  // Bit 1 wins over bit 0, so 3 is stored as 2, and higher bits are dropped, so 4 is stored as 0.
  uint32_t flags = (length.flags & 2u) != 0 ? 2u : (length.flags & 1u);
  pruli_memcpy(stored, &length.absolute, 4);
  pruli_memcpy(stored + 4, &length.percent, 4);
  pruli_memcpy(stored + 8, &flags, 4);
}

pruli_transform DefaultTransform() {
  pruli_transform transform;
  transform.translate_x = UndefinedLength();
  transform.translate_y = UndefinedLength();
  transform.translate_z = UndefinedLength();
  transform.angle = 0.0f;
  transform.axis_x = 0.0f;
  transform.axis_y = 0.0f;
  transform.axis_z = 1.0f;
  transform.scale_x = 1.0f;
  transform.scale_y = 1.0f;
  transform.scale_z = 1.0f;
  return transform;
}

namespace {

// The order here is the stored order, shared by reading and writing; the index must be 0 to 6, as
// it is not checked.
float* FixedFields(pruli_transform* transform, int index) {
  float* fields[7] = {&transform->angle,  &transform->axis_x,  &transform->axis_y,
                      &transform->axis_z, &transform->scale_x, &transform->scale_y,
                      &transform->scale_z};
  return fields[index];
}

}  // namespace

void ReadTransform(const uint8_t* stored, pruli_transform* out) {
  ReadLength(stored, &out->translate_x);
  ReadLength(stored + 12, &out->translate_y);
  ReadLength(stored + 24, &out->translate_z);
  // Three lengths of 12 bytes put these fields at byte 36, and seven of 4 bytes end at 64,
  // kStoredTransformSize.
  for (int i = 0; i < 7; ++i) {
    int32_t fixed;
    pruli_memcpy(&fixed, stored + 36 + 4 * i, 4);
    if (fixed != PRULI_UNDEFINED) *FixedFields(out, i) = static_cast<float>(fixed) / 65536.0f;
  }
}

void WriteTransform(const pruli_transform& transform, uint8_t* stored) {
  WriteLength(transform.translate_x, stored);
  WriteLength(transform.translate_y, stored + 12);
  WriteLength(transform.translate_z, stored + 24);
  // FixedFields needs a mutable record, hence the copy.
  pruli_transform copy = transform;
  for (int i = 0; i < 7; ++i) {
    int32_t fixed = ToFixed(*FixedFields(&copy, i));
    pruli_memcpy(stored + 36 + 4 * i, &fixed, 4);
  }
}

int32_t ToFixed(float value) {
  if (isnan(value)) return 0;
  double scaled = static_cast<double>(value) * 65536.0;
  // Saturates before the cast, which is undefined for values out of range: 1.5 gives 98304, while
  // 40000 scales to 2621440000 and gives INT32_MAX.
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

}  // namespace pruliapi
