#pragma once

// Types every engine module passes around.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One engine instance; every engine function takes it first.
typedef struct gluecontext gluecontext;

// The record handed to the application's and the host's callbacks.
typedef struct glueviewcontext {
  gluecontext* context;
} glueviewcontext;

// Values of the 32-bit fields that mean "undefined".
#define PRULI_UNDEFINED ((int32_t)0x80000000)

// Engine result codes (errno-style; 0 is success).
enum {
  kPruliOk = 0,
  kPruliNotFound = 2,
  kPruliNoSuchVolume = 6,
  kPruliBadNumber = 9,
  kPruliEventRingFull = 11,
  kPruliNoMemory = 12,
  kPruliNotPermitted = 13,
  kPruliInvalidPost = 14,
  kPruliBusy = 16,
  kPruliAlreadySet = 17,
  kPruliGpuLost = 19,
  kPruliInvalid = 22,
  kPruliNoFile = 24,
  kPruliNoData = 61,
  kPruliTooLarge = 75,
  kPruliNotSupported = 95,
};

#ifdef __cplusplus
}
#endif
