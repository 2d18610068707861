// pruliIntptrToFloat: a float carried as bits in a pointer-sized integer.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"

extern "C" void pruli_intptr_to_float_function(void) {}

extern "C" {

float pruliIntptrToFloat(svgml* view, intptr_t bits) {
  pruliapi::Enter(view, "pruliIntptrToFloat");
  uint32_t word = static_cast<uint32_t>(static_cast<uintptr_t>(bits));
  if (word == 0x80000000u) return __builtin_nanf("");
  float value;
  pruli_memcpy(&value, &word, sizeof(value));
  return value;
}

}  // extern "C"
