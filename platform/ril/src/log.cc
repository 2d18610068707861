/*
 * Writes the RIL's formatted log lines to the Android log, gives the calling thread's name, and
 * takes or releases the wake lock named kOvrilWakeLockName.
 */
#include "framework/Log.h"

#include <android/log.h>
#include <hardware_legacy/power.h>
#include <pthread.h>

#include <cstdio>

namespace ovt::ril::logger {

void Logger::log(int level, const char* tag, const char* /*file*/, int /*line*/, const char* format,
                 ...) {
  // 1-2 debug details, 3-4 information, 5 errors, 6 warnings, 7 traces.
  int priority = ANDROID_LOG_DEBUG;
  if (level == 3 || level == 4) priority = ANDROID_LOG_INFO;
  if (level == 5) priority = ANDROID_LOG_ERROR;
  if (level == 6) priority = ANDROID_LOG_WARN;
  if (level >= 7) priority = ANDROID_LOG_VERBOSE;
  // Longer text is cut to 1023 characters plus the terminator.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  __android_log_write(priority, tag, text);
}

}  // namespace ovt::ril::logger

const char* ovril_get_thread_name() {
  // Kept per thread once filled, so a later rename isn't seen; 16 bytes is the Linux limit with
  // its terminator.
  thread_local char name[16] = {};
  if (name[0] == '\0' && pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) {
    std::snprintf(name, sizeof(name), "ril");
  }
  return name;
}

void ovril_grab_partial_wakelock() { acquire_wake_lock(PARTIAL_WAKE_LOCK, kOvrilWakeLockName); }

void ovril_release_wakelock() { release_wake_lock(kOvrilWakeLockName); }
