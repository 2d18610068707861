// Status objects.

#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

AStatus* Make(binder_exception_t exception, int32_t service_specific, binder_status_t status,
              const char* message) {
  auto* result = new AStatus();
  result->exception = exception;
  result->service_specific = service_specific;
  result->status = status;
  if (message != nullptr) result->message = message;
  return result;
}

const char* ExceptionName(binder_exception_t exception) {
  switch (exception) {
    case EX_NONE:
      return "NONE";
    case EX_SECURITY:
      return "SECURITY";
    case EX_BAD_PARCELABLE:
      return "BAD_PARCELABLE";
    case EX_ILLEGAL_ARGUMENT:
      return "ILLEGAL_ARGUMENT";
    case EX_NULL_POINTER:
      return "NULL_POINTER";
    case EX_ILLEGAL_STATE:
      return "ILLEGAL_STATE";
    case EX_NETWORK_MAIN_THREAD:
      return "NETWORK_MAIN_THREAD";
    case EX_UNSUPPORTED_OPERATION:
      return "UNSUPPORTED_OPERATION";
    case EX_SERVICE_SPECIFIC:
      return "SERVICE_SPECIFIC";
    case EX_PARCELABLE:
      return "PARCELABLE";
    case EX_TRANSACTION_FAILED:
      return "TRANSACTION_FAILED";
    default:
      return "UNKNOWN";
  }
}

}  // namespace

extern "C" {

AStatus* AStatus_newOk(void) { return Make(EX_NONE, 0, STATUS_OK, nullptr); }

AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  return AStatus_fromExceptionCodeWithMessage(exception, nullptr);
}

AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message) {
  if (exception == EX_TRANSACTION_FAILED) {
    return Make(exception, 0, STATUS_FAILED_TRANSACTION, message);
  }
  return Make(exception, 0, STATUS_OK, message);
}

AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
  return AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, nullptr);
}

AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message) {
  return Make(EX_SERVICE_SPECIFIC, serviceSpecific, STATUS_OK, message);
}

AStatus* AStatus_fromStatus(binder_status_t status) {
  if (status == STATUS_OK) return AStatus_newOk();
  return Make(EX_TRANSACTION_FAILED, 0, status, nullptr);
}

bool AStatus_isOk(const AStatus* status) { return status->exception == EX_NONE; }

binder_exception_t AStatus_getExceptionCode(const AStatus* status) { return status->exception; }

int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  return status->exception == EX_SERVICE_SPECIFIC ? status->service_specific : 0;
}

binder_status_t AStatus_getStatus(const AStatus* status) {
  switch (status->exception) {
    case EX_NONE:
      return STATUS_OK;
    case EX_TRANSACTION_FAILED:
      return status->status;
    default:
      return STATUS_FAILED_TRANSACTION;
  }
}

const char* AStatus_getMessage(const AStatus* status) { return status->message.c_str(); }

const char* AStatus_getDescription(const AStatus* status) {
  std::string text;
  if (status->exception == EX_NONE) {
    text = "Status(OK)";
  } else if (status->exception == EX_TRANSACTION_FAILED) {
    text = "Status(TRANSACTION_FAILED, status " + std::to_string(status->status) + ")";
  } else if (status->exception == EX_SERVICE_SPECIFIC) {
    text = "Status(SERVICE_SPECIFIC " + std::to_string(status->service_specific) + ": '" +
           status->message + "')";
  } else {
    text =
        std::string("Status(") + ExceptionName(status->exception) + ": '" + status->message + "')";
  }
  return ::strdup(text.c_str());
}

void AStatus_deleteDescription(const char* description) {
  std::free(const_cast<char*>(description));
}

void AStatus_delete(AStatus* status) { delete status; }

}  // extern "C"
