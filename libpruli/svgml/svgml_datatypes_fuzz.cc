// Attribute value parsers over arbitrary text: no read past the text, and
// a refused text leaves the output as it was.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "svgml/svgml_datatypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  // A heap copy of exactly the input, so a read past it is caught.
  char* text = static_cast<char*>(malloc(size == 0 ? 1 : size));
  if (text == nullptr) return 0;
  if (size > 0) memcpy(text, data, size);
  int length = static_cast<int>(size);
  using ParseFn = int (*)(svgml*, uint32_t, uint32_t, const char*, int, void*, int, const char*);
  using PrintFn = int (*)(svgml*, uint32_t, const void*, int, char*, int);
  const struct {
    ParseFn parse;
    PrintFn print;
    int width;
  } types[] = {{parse_int_value, print_int_value, 4},
               {parse_fixed_value, print_fixed_value, 4},
               {parse_shortfixed_value, print_shortfixed_value, 2}};
  for (const auto& type : types) {
    uint8_t out[4];
    memset(out, 0xA5, sizeof(out));
    int result = type.parse(nullptr, 0, 0, text, length, out, type.width, nullptr);
    if (result != 0) {
      for (uint8_t byte : out) {
        if (byte != 0xA5) abort();
      }
      continue;
    }
    char printed[48];
    if (type.print(nullptr, 0, out, type.width, printed, sizeof(printed)) != 0) abort();
    // The print form parses back to the same value.
    uint8_t again[4];
    memset(again, 0xA5, sizeof(again));
    if (type.parse(nullptr, 0, 0, printed, static_cast<int>(strlen(printed)), again, type.width, nullptr) != 0) abort();
    if (type.parse == parse_int_value && memcmp(out, again, 4) != 0) abort();
  }
  // Every datatype through the generic steps, with the attribute ids whose
  // grammar differs (font-weight, rendering-hint, plane, repeatCount).
  static const uint32_t kAttributes[] = {0, 43, 77, 83, 84};
  for (uint32_t number = 1; number < SVGML_DT_COUNT; number++) {
    const svgml_datatype* type = get_svgml_datatype(number);
    for (uint32_t attribute : kAttributes) {
      uint8_t out[72];
      memset(out, 0xA5, sizeof(out));
      uint32_t handle = number << 8 | attribute;
      int result = parse_attribute_value(nullptr, 0, handle, out, static_cast<int>(type->size), text, length);
      for (size_t i = type->size; i < sizeof(out); i++) {
        if (out[i] != 0xA5) abort();  // never past the value
      }
      if (result != 0) continue;
      char printed[160];
      int printed_result =
          print_attribute_value(nullptr, type, handle, out, static_cast<int>(type->size), printed, sizeof(printed));
      if (printed_result == 0 && strlen(printed) >= sizeof(printed)) abort();
    }
  }
  (void)strtoint(text, length, 65536);
  free(text);
  return 0;
}
