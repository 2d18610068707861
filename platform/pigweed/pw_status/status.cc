/*
 * Maps a status code to its name through one switch over string literals, so it needs no storage
 * or locking and can be called from any context.
 */
#include "pw_status/status.h"

extern "C" const char* pw_StatusString(pw_Status status) {
  switch (status) {
    case PW_STATUS_OK:
      return "OK";
    case PW_STATUS_CANCELLED:
      return "CANCELLED";
    case PW_STATUS_UNKNOWN:
      return "UNKNOWN";
    case PW_STATUS_INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case PW_STATUS_DEADLINE_EXCEEDED:
      return "DEADLINE_EXCEEDED";
    case PW_STATUS_NOT_FOUND:
      return "NOT_FOUND";
    case PW_STATUS_ALREADY_EXISTS:
      return "ALREADY_EXISTS";
    case PW_STATUS_PERMISSION_DENIED:
      return "PERMISSION_DENIED";
    case PW_STATUS_RESOURCE_EXHAUSTED:
      return "RESOURCE_EXHAUSTED";
    case PW_STATUS_FAILED_PRECONDITION:
      return "FAILED_PRECONDITION";
    case PW_STATUS_ABORTED:
      return "ABORTED";
    case PW_STATUS_OUT_OF_RANGE:
      return "OUT_OF_RANGE";
    case PW_STATUS_UNIMPLEMENTED:
      return "UNIMPLEMENTED";
    case PW_STATUS_INTERNAL:
      return "INTERNAL";
    case PW_STATUS_UNAVAILABLE:
      return "UNAVAILABLE";
    case PW_STATUS_DATA_LOSS:
      return "DATA_LOSS";
    case PW_STATUS_UNAUTHENTICATED:
      return "UNAUTHENTICATED";
  }
  // Reached when the value matches no enumerator, for example 17 cast to pw_Status. Because it
  // stands after the switch and not in a default case, compilers that check enum switches can
  // still warn about a new code without a case.
  return "INVALID STATUS";
}
