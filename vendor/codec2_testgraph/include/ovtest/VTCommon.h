#pragma once

// Shared definitions of the codec test-graph library: the named-object base,
// status codes, error names, the process-wide log mask and the bounded copy.
//
// Logging is gated by `gVTLogLevel`, which stays 0 (nothing printed) until
// the host calls `vtUpdateLogLevel`; it reads the property
// "vendor.ovtest.log.msg" as a hexadecimal mask (bit 0 errors, bit 1 extra
// diagnostics, bit 3 debug, bit 4 lifecycle trace).

#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovtest {

class VTObject {
 public:
  explicit VTObject(const std::string& name) : mName(name) {}
  virtual ~VTObject() = default;
  const std::string& name() const { return mName; }

 protected:
  std::string mName;
};

using VTError = int32_t;

enum : VTError {
  VT_OK = 0,
  VT_FAIL = -1,
  VT_NULL = -2,
  VT_NO_SLOT = -3,
  VT_NOT_FOUND = 2,
  VT_NO_ITEM = 6,
  VT_NO_MEMORY = 12,
  VT_REFUSED = 13,
  VT_BAD_ITEM = 14,
  VT_EXISTS = 17,
  VT_NO_DEVICE = 19,
  VT_BAD_TYPE = 22,
  VT_NOT_SUPPORTED = 95,
};

enum OvTestError : uint32_t {
  CORRUPT_DESCR = 0x1001,
  NODE_NOT_FOUND = 0x1002,
  GRAPH_BUILD_FAIL = 0x1003,
  NODE_FAIL_INIT = 0x1004,
  NODE_FAIL_START = 0x1005,
  NODE_FAIL_STOP = 0x1006,
  NODE_FAIL_ASYNC = 0x1007,
  CRC_MISMATCH = 0x1008,
  INFO_VALIDATION_FAIL = 0x1009,
  NODE_FAIL_CONFIG = 0x100A,
  NODE_FAIL_FATAL = 0x100B,
  UNKNOWN_ERROR = 0xFFFFF,
};

// The name of an error code; "UNKNOWN_ERROR" for codes outside the table.
const char* vtErrorName(uint32_t code);

enum VTLogBit : uint32_t {
  VT_LOG_ERROR = 1u << 0,
  VT_LOG_DIAG = 1u << 1,
  VT_LOG_DEBUG = 1u << 3,
  VT_LOG_TRACE = 1u << 4,
};

extern uint32_t gVTLogLevel;

void vtUpdateLogLevel();

// Copies `count` bytes when `dstSize` holds them; returns the bytes copied.
size_t memcpy_s(void* dst, size_t dstSize, const void* src, size_t count);

}  // namespace ovtest

// Log lines of one unit: define VT_LOG_TAG before using these.
#define VT_LOG_AT(bit, prio, ...)                           \
  do {                                                      \
    if ((::ovtest::gVTLogLevel & (bit)) != 0) {             \
      __android_log_print((prio), VT_LOG_TAG, __VA_ARGS__); \
    }                                                       \
  } while (0)
#define VT_LOGE(...) VT_LOG_AT(::ovtest::VT_LOG_ERROR, ANDROID_LOG_ERROR, __VA_ARGS__)
#define VT_LOGDIAG(...) VT_LOG_AT(::ovtest::VT_LOG_DIAG, ANDROID_LOG_DEBUG, __VA_ARGS__)
#define VT_LOGD(...) VT_LOG_AT(::ovtest::VT_LOG_DEBUG, ANDROID_LOG_DEBUG, __VA_ARGS__)
#define VT_LOGT(...) VT_LOG_AT(::ovtest::VT_LOG_TRACE, ANDROID_LOG_DEBUG, __VA_ARGS__)
// Printed whatever the mask.
#define VT_LOGE_ALWAYS(...) __android_log_print(ANDROID_LOG_ERROR, VT_LOG_TAG, __VA_ARGS__)

// A failed precondition: logs the condition and returns `result`.
#define VT_CHECK(cond, result)                   \
  do {                                           \
    if (cond) {                                  \
      VT_LOGE("%s : Line# %d", #cond, __LINE__); \
      return result;                             \
    }                                            \
  } while (0)
#define VT_LOG_FAILED(cond) VT_LOGE("%s : Line# %d", cond, __LINE__)
