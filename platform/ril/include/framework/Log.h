#pragma once

// The RIL daemon's logger (levels 1-7, 7 the most detailed; 2 debug), and
// the framework's thread naming and wake lock.

#include <cstdarg>

namespace ovt::ril::logger {

class Logger {
 public:
  static void log(int level, const char* tag, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
};

}  // namespace ovt::ril::logger

inline constexpr int kRilLogDebug = 2;

// Name of the calling thread as the framework shows it in log lines.
const char* ovril_get_thread_name();

// The partial wake lock that covers an indication until its acknowledgement
// ("ovril_ind_wakelock" in "/sys/power/wake_lock").
inline constexpr const char* kOvrilWakeLockName = "ovril_ind_wakelock";
void ovril_grab_partial_wakelock();
void ovril_release_wakelock();
