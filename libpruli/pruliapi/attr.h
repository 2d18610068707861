#pragma once

// Typed attribute access of the API: the checks every typed getter and
// setter makes, and reading and storing a value through the element model.

#include <stdint.h>

#include "pruliapi/pruliapi.h"
#include "svgml/svgml_types.h"

namespace pruliapi {

// The storage datatype an attribute handle carries (bits 8-12).
inline uint32_t DatatypeOf(uint32_t handle) { return (handle >> 8) & 0x1Fu; }

// A real element and a non-zero handle; 0 or the reported 22.
int CheckTyped(svgml* view, uint32_t element, uint32_t handle, const char* function);
// The stored value of an attribute and its datatype number; 0 or a code.
int ReadStored(svgml* view, uint32_t element, uint32_t handle, const uint8_t** out_value,
               uint32_t* out_datatype, const char* function);
// Stores a value in the attribute's storage form; 0 or the reported code.
int Store(svgml* view, uint32_t element, uint32_t handle, const void* value, uint32_t size,
          const char* function);
// A value outside the attribute's range: reported, 22.
int OutOfRange(const char* message, uint32_t handle, const char* function);

// Public length and transform records against their stored forms (a stored
// length: absolute part, percentage part, flags; a stored transform: three
// stored lengths, then angle, axis and scales in 16.16 fixed point).
inline constexpr uint32_t kStoredTransformSize = 64;
pruli_length UndefinedLength();
bool IsUndefinedLength(const pruli_length& length);
// Copies a defined stored length into `out` (its other flag bits kept); an
// undefined one leaves `out` as it is.
void ReadLength(const uint8_t* stored, pruli_length* out);
// The stored form, flags normalised to 2 ("$") or bit 0.
void WriteLength(const pruli_length& length, uint8_t* stored);
pruli_transform DefaultTransform();
void ReadTransform(const uint8_t* stored, pruli_transform* out);
void WriteTransform(const pruli_transform& transform, uint8_t* stored);
// 16.16 fixed point, truncated toward zero and saturated; NaN gives 0.
int32_t ToFixed(float value);

}  // namespace pruliapi
