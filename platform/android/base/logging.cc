/*
 * Gathers the streamed text of one entry in memory and passes it to the log library from the
 * destructor, so each statement yields a single entry.
 */
#include "android-base/logging.h"

#include <errno.h>

#include <cstdlib>

#include "android/log.h"

namespace android::base {
namespace {

int Priority(LogSeverity severity) {
  switch (severity) {
    case VERBOSE:
      return ANDROID_LOG_VERBOSE;
    case DEBUG:
      return ANDROID_LOG_DEBUG;
    case INFO:
      return ANDROID_LOG_INFO;
    case WARNING:
      return ANDROID_LOG_WARN;
    case ERROR:
      return ANDROID_LOG_ERROR;
    case FATAL_WITHOUT_ABORT:
    case FATAL:
      return ANDROID_LOG_FATAL;
  }
  return ANDROID_LOG_FATAL;
}

}  // namespace

LogMessage::LogMessage(LogSeverity severity, const char* tag)
    : severity_(severity), tag_(tag != nullptr ? tag : program_invocation_short_name) {}

LogMessage::~LogMessage() {
  __android_log_write(Priority(severity_), tag_, text_.str().c_str());
  // The text is already written here, so it survives the abort; FATAL_WITHOUT_ABORT has the same
  // priority but returns.
  if (severity_ == FATAL) {
    std::abort();
  }
}

}  // namespace android::base
