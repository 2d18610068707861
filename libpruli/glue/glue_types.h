#pragma once

// Types every engine module passes around.

#include <errno.h>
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

// Engine result codes (errno-style; 0 is success). They take the C
// library's values, so the application processor and the MCU each answer
// with their own numbers for the same names (EOPNOTSUPP is 95 on glibc and
// ENOTSUP 134 on the MCU's C library).
enum {
  kPruliOk = 0,
  kPruliNotFound = ENOENT,
  kPruliNoSuchVolume = ENXIO,
  kPruliTooBig = E2BIG,
  kPruliBadNumber = EBADF,
  kPruliEventRingFull = EAGAIN,
  kPruliNoMemory = ENOMEM,
  kPruliNotPermitted = EACCES,
  kPruliInvalidPost = EFAULT,
  kPruliBusy = EBUSY,
  kPruliAlreadySet = EEXIST,
  kPruliGpuLost = ENODEV,
  kPruliInvalid = EINVAL,
  kPruliNoFile = EMFILE,
  kPruliBrokenPipe = EPIPE,
  kPruliNoData = ENODATA,
  kPruliTooLarge = EOVERFLOW,
  kPruliNotSupported = ENOTSUP,
};

#ifdef __cplusplus
}
#endif
