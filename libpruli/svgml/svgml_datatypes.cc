// Numeric attribute datatypes: parse and print.
#include "svgml/svgml_datatypes.h"

#include "prulilib/prulilib.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

constexpr int kCut = 75;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Copies a formatted text; 75 when it did not fit (the buffer keeps the cut text).
int Finish(int written, int size) { return written < 0 || written >= size ? kCut : 0; }

}  // namespace

extern "C" {

int32_t strtoint(const char* text, int length, int32_t scale) {
  if (text == nullptr || length <= 0 || scale <= 0) return SVGML_STRTOINT_FAILED;
  int at = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    at = 1;
    if (length == 1) return SVGML_STRTOINT_FAILED;
  }
  uint64_t mantissa = 0;
  int64_t divisor = 1;
  int digits = 0;
  for (; at < length && IsDigit(text[at]); at++, digits++) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(text[at] - '0');
    if (mantissa > 0xFFFFFFFFull) return SVGML_STRTOINT_FAILED;
  }
  if (at < length && text[at] == '.' && scale >= 2) {
    for (at++; at < length && IsDigit(text[at]); at++, digits++) {
      if (divisor >= scale) continue;
      mantissa = mantissa * 10 + static_cast<uint64_t>(text[at] - '0');
      if (mantissa > 0xFFFFFFFFull) return SVGML_STRTOINT_FAILED;
      divisor *= 10;
    }
  }
  if (at != length || digits == 0) return SVGML_STRTOINT_FAILED;
  int64_t result = static_cast<int64_t>(mantissa) * scale / divisor;
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return SVGML_STRTOINT_FAILED;
  return static_cast<int32_t>(result);
}

int print_double_value(double value, int decimals, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  char text[48];
  int written = pruli_snprintf_without_locale(text, sizeof(text), decimals == 2 ? "%.2f" : "%.3f", value);
  if (written < 0 || written >= static_cast<int>(sizeof(text))) return SVGML_FAIL(kPruliInvalid);
  const char* point = nullptr;
  for (int i = 0; i < written; i++) {
    if (text[i] == '.') point = text + i;
  }
  if (point != nullptr) {
    while (written > 0 && text[written - 1] == '0') written--;
    if (written > 0 && text[written - 1] == '.') written--;
    text[written] = 0;
  }
  int copy = written < size ? written : size - 1;
  pruli_memcpy(buffer, text, copy);
  buffer[copy] = 0;
  return copy < written ? kCut : 0;
}

int parse_int_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                    const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  int32_t value = strtoint(text, length, 1);
  if (value == SVGML_STRTOINT_FAILED) return kPruliInvalid;
  Write32(output, 0, static_cast<uint32_t>(value));
  return 0;
}

int parse_fixed_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                      const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 4) return kCut;
  int32_t value = strtoint(text, length, 65536);
  if (value == SVGML_STRTOINT_FAILED) return kPruliInvalid;
  Write32(output, 0, static_cast<uint32_t>(value));
  return 0;
}

int parse_shortfixed_value(svgml*, uint32_t, uint32_t, const char* text, int length, void* output, int output_size,
                           const char*) {
  if (output == nullptr || text == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (output_size < 2) return kCut;
  int32_t value = strtoint(text, length, 256);
  if (value == SVGML_STRTOINT_FAILED || value < -32767 || value > 32767) return kPruliInvalid;
  Write16(output, 0, static_cast<uint16_t>(value));
  return 0;
}

int print_int_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  return Finish(pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%d",
                                              static_cast<int>(static_cast<int32_t>(Read32(value, 0)))),
                size);
}

int print_fixed_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 4 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  return print_double_value(static_cast<int32_t>(Read32(value, 0)) / 65536.0, 3, buffer, size);
}

int print_shortfixed_value(svgml*, uint32_t, const void* value, int value_size, char* buffer, int size) {
  if (value == nullptr || value_size < 2 || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  return print_double_value(static_cast<int16_t>(Read16(value, 0)) / 256.0, 2, buffer, size);
}

}  // extern "C"
