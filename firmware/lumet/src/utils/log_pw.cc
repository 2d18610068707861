// The renderer's messages in the firmware build: the firmware's log, module
// "lumet".
#define PW_LOG_MODULE_NAME "lumet"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "lumet/log.h"
#include "pw_assert/handler.h"
#include "pw_log/log.h"

namespace lumet {

void LogError(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  PW_LOG_ERROR("%s", line);
}

void Fatal(const char* what) {
  PW_LOG_CRITICAL("%s", what);
  sk_abort_handler();
}

// A failed assertion takes the firmware's crash path: the installed failure
// handler logs the message and stops (the host's default one also writes it
// to standard error).
void AssertFailed(const char* message) {
  pw::assert::GetFailureHandler()(message, __FILE__, __LINE__);
  abort();
}

void sk_abort_handler() { LogError("sk_abort_handler(): Lumet unrecoverable error"); }

}  // namespace lumet
