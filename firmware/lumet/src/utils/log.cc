/*
 * Writes printf-style messages to Android's log under the tag "lumet". LogError wraps its variable
 * arguments in a va_list; a failed assertion logs its message first, because abort() then ends the
 * process.
 */
#include "lumet/log.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdlib>

namespace lumet {

void LogError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  __android_log_vprint(ANDROID_LOG_ERROR, "lumet", format, arguments);
  va_end(arguments);
}

void Fatal(const char* what) {
  __android_log_print(ANDROID_LOG_FATAL, "lumet", "%s", what);
  sk_abort_handler();
}

void AssertFailed(const char* message) {
  __android_log_print(ANDROID_LOG_FATAL, "lumet", "%s", message);
  abort();
}

void sk_abort_handler() { LogError("sk_abort_handler(): Lumet unrecoverable error"); }

}  // namespace lumet
