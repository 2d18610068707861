#pragma once

// Typed attribute access of the API: the checks every typed getter and
// setter makes, and reading and storing a value through the element model.

#include <stdint.h>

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

}  // namespace pruliapi
