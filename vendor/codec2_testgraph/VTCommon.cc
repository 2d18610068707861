/*
 * Holds the process-wide log mask, the names of the error codes and a copy that checks its bounds.
 * The mask starts at 0, so nothing is logged until the host calls vtUpdateLogLevel or sets it
 * directly.
 */
#include "ovtest/VTCommon.h"

#include <android-base/properties.h>

#include <cctype>
#include <cstring>

#define VT_LOG_TAG "OvTest:VTWork"

namespace ovtest {

uint32_t gVTLogLevel = 0;

namespace {

struct ErrorName {
  uint32_t code;
  const char* name;
};

constexpr ErrorName kErrorNames[] = {
    {CORRUPT_DESCR, "CORRUPT_DESCR"},
    {NODE_NOT_FOUND, "NODE_NOT_FOUND"},
    {GRAPH_BUILD_FAIL, "GRAPH_BUILD_FAIL"},
    {NODE_FAIL_INIT, "NODE_FAIL_INIT"},
    {NODE_FAIL_START, "NODE_FAIL_START"},
    {NODE_FAIL_STOP, "NODE_FAIL_STOP"},
    {NODE_FAIL_ASYNC, "NODE_FAIL_ASYNC"},
    {CRC_MISMATCH, "CRC_MISMATCH"},
    {INFO_VALIDATION_FAIL, "INFO_VALIDATION_FAIL"},
    {NODE_FAIL_CONFIG, "NODE_FAIL_CONFIG"},
    {NODE_FAIL_FATAL, "NODE_FAIL_FATAL"},
    {UNKNOWN_ERROR, "UNKNOWN_ERROR"},
};

// Returns -1 for anything but a digit, which the parser uses as its stop condition.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number: leading blanks and a "0x" prefix skipped,
// digits up to the first other character, 0 without digits; values beyond 32
// bits give 0xFFFFFFFF.
uint32_t ParseHex(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    i++;
  }
  // compare() shortens its range at the end of the text, so i may equal the size here. For "
  // 0x1F" i goes from 2 to 4, and the digits give 1, then 1 * 16 + 15 = 31.
  const bool prefixed = text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0;
  if (prefixed && i + 2 < text.size() && HexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  unsigned long long value = 0;
  for (; i < text.size() && HexDigit(text[i]) >= 0; i++) {
    value = (value << 4) | static_cast<unsigned>(HexDigit(text[i]));
    // Checked after each digit: the value is at most 32 bits before a shift, so it cannot overflow
    // 64 bits however long the text is.
    if (value > UINT32_MAX) {
      return UINT32_MAX;
    }
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Codes outside the table read as "UNKNOWN_ERROR". The result points to a string literal, so
// callers need not free or copy it.
const char* vtErrorName(uint32_t code) {
  const char* name = "UNKNOWN_ERROR";
  for (const ErrorName& entry : kErrorNames) {
    if (entry.code == code) {
      name = entry.name;
    }
  }
  return name;
}

void vtUpdateLogLevel() {
  gVTLogLevel = ParseHex(android::base::GetProperty("vendor.ovtest.log.msg", "7"));
}

// Copies everything or nothing: 0 means refused, or a count of 0. The regions must not overlap, as
// for memcpy.
size_t memcpy_s(void* dst, size_t dstSize, const void* src, size_t count) {
  if (dst == nullptr) {
    VT_LOGE("memcpy_s: invalid dst addr");
    return 0;
  }
  if (src == nullptr) {
    VT_LOGE("memcpy_s: invalid src addr");
    return 0;
  }
  if (dstSize < count) {
    VT_LOGE("memcpy_s: dst-size (%zu bytes) is shorter than copy-size (%zu bytes)", dstSize, count);
    return 0;
  }
  std::memcpy(dst, src, count);
  return count;
}

}  // namespace ovtest
