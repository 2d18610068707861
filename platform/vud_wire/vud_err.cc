#include "vud/vud_err.h"

namespace vud {
namespace {

constexpr pw::Status::Code kToPwStatus[kVudErrCount] = {
    PW_STATUS_OK,                   // kErrNone
    PW_STATUS_UNKNOWN,              // kErrFailure
    PW_STATUS_UNKNOWN,              // kErrUnknown
    PW_STATUS_UNKNOWN,              // kErrNoSpace
    PW_STATUS_INTERNAL,             // kErrInternal
    PW_STATUS_UNKNOWN,              // kErrInvalidMsg
    PW_STATUS_UNKNOWN,              // kErrNoMem
    PW_STATUS_NOT_FOUND,            // kErrNotFound
    PW_STATUS_UNIMPLEMENTED,        // kErrNotSupported
    PW_STATUS_DATA_LOSS,            // kErrInvalidValue
    PW_STATUS_CANCELLED,            // kErrCancelled
    PW_STATUS_UNAVAILABLE,          // kErrUnavailable
    PW_STATUS_FAILED_PRECONDITION,  // kErrInvalidState
    PW_STATUS_RESOURCE_EXHAUSTED,   // kErrExhausted
    PW_STATUS_PERMISSION_DENIED,    // kErrPermission
    PW_STATUS_INVALID_ARGUMENT,     // kErrInvalidArg
    PW_STATUS_DEADLINE_EXCEEDED,    // kErrTimeout
    PW_STATUS_OUT_OF_RANGE,         // kErrTooMany
    PW_STATUS_UNKNOWN,              // kErrBufferTooSmall
    PW_STATUS_ALREADY_EXISTS,       // kErrAlreadyExists
    PW_STATUS_OUT_OF_RANGE,         // kErrOutOfRange
};

// Indexed by status code; codes of 16 and above are unknown.
constexpr VudErr kFromPwStatus[16] = {
    kErrNone,           // OK
    kErrCancelled,      // CANCELLED
    kErrUnknown,        // UNKNOWN
    kErrInvalidArg,     // INVALID_ARGUMENT
    kErrTimeout,        // DEADLINE_EXCEEDED
    kErrNotFound,       // NOT_FOUND
    kErrAlreadyExists,  // ALREADY_EXISTS
    kErrPermission,     // PERMISSION_DENIED
    kErrExhausted,      // RESOURCE_EXHAUSTED
    kErrInvalidState,   // FAILED_PRECONDITION
    kErrUnknown,        // ABORTED
    kErrOutOfRange,     // OUT_OF_RANGE
    kErrNotSupported,   // UNIMPLEMENTED
    kErrInternal,       // INTERNAL
    kErrUnavailable,    // UNAVAILABLE
    kErrInvalidValue,   // DATA_LOSS
};

}  // namespace

pw::Status VudErrToPwStatus(VudErr err) {
  if (err >= kVudErrCount) return pw::Status::Unknown();
  return kToPwStatus[err];
}

VudErr PwStatusToVudErr(pw::Status status) {
  const unsigned code = static_cast<unsigned>(status.code());
  if (code >= 16) return kErrUnknown;
  return kFromPwStatus[code];
}

}  // namespace vud
