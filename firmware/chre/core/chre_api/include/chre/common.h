#pragma once

// Error codes that asynchronous answers of the runtime carry.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum chreError {
  CHRE_ERROR_NONE = 0,
  CHRE_ERROR = 1,
  CHRE_ERROR_INVALID_ARGUMENT = 2,
  CHRE_ERROR_BUSY = 3,
  CHRE_ERROR_NO_MEMORY = 4,
  CHRE_ERROR_NOT_SUPPORTED = 5,
  CHRE_ERROR_TIMEOUT = 6,
  CHRE_ERROR_FUNCTION_DISABLED = 7,
  CHRE_ERROR_REJECTED_RATE_LIMIT = 8,
  CHRE_ERROR_FUNCTION_RESTRICTED_TO_OTHER_MASTER = 9,
  CHRE_ERROR_OBSOLETE_REQUEST = 10,
};

// The answer to an asynchronous request (GNSS, BLE).
struct chreAsyncResult {
  uint8_t requestType;
  bool success;
  uint8_t errorCode;
  uint8_t reserved;
  const void* cookie;
};

#ifdef __cplusplus
}
#endif
