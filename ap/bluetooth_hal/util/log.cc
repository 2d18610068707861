/*
 * Maps HAL severities to Android log priorities and writes each text from a null-terminated copy,
 * which a string_view does not guarantee.
 */
#include "bluetooth_hal/util/log.h"

#include <android/log.h>

#include <string>

namespace bluetooth_hal::util {
namespace {

int ToPriority(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::kVerbose:
      return ANDROID_LOG_VERBOSE;
    case LogSeverity::kDebug:
      return ANDROID_LOG_DEBUG;
    case LogSeverity::kInfo:
      return ANDROID_LOG_INFO;
    case LogSeverity::kWarning:
      return ANDROID_LOG_WARN;
    case LogSeverity::kError:
      return ANDROID_LOG_ERROR;
    case LogSeverity::kFatal:
      return ANDROID_LOG_FATAL;
  }
  return ANDROID_LOG_INFO;
}

}  // namespace

void Log(LogSeverity severity, const char* tag, std::string_view text) {
  // __android_log_write does not abort even at fatal priority, so fatal lines take the asserting
  // route.
  if (severity == LogSeverity::kFatal) LogFatal(tag, text);
  const std::string line(text);
  __android_log_write(ToPriority(severity), tag, line.c_str());
}

void LogFatal(const char* tag, std::string_view text) {
  const std::string line(text);
  // The fixed "%s" keeps percent signs in the text from being read as a format.
  __android_log_assert(nullptr, tag, "%s", line.c_str());
}

}  // namespace bluetooth_hal::util
