#pragma once

// Result codes of the sensor framework and their conversions to and from the
// platform status codes.

#include <cstdint>

#include "pw_status/status.h"

namespace vud {

enum VudErr : uint8_t {
  kErrNone = 0,
  kErrFailure = 1,
  kErrUnknown = 2,
  kErrNoSpace = 3,
  kErrInternal = 4,
  kErrInvalidMsg = 5,
  kErrNoMem = 6,
  kErrNotFound = 7,
  kErrNotSupported = 8,
  kErrInvalidValue = 9,
  kErrCancelled = 10,
  kErrUnavailable = 11,
  kErrInvalidState = 12,
  kErrExhausted = 13,
  kErrPermission = 14,
  kErrInvalidArg = 15,
  kErrTimeout = 16,
  kErrTooMany = 17,
  kErrBufferTooSmall = 18,
  kErrAlreadyExists = 19,
  kErrOutOfRange = 20,
};

inline constexpr int kVudErrCount = 21;

// Codes outside the table map to UNKNOWN.
pw::Status VudErrToPwStatus(VudErr err);
// Status codes of 16 and above map to kErrUnknown.
VudErr PwStatusToVudErr(pw::Status status);

}  // namespace vud
