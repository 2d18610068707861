#pragma once

// The co-processor programs' log facility: one process-wide level and tag
// that every log line reads at the moment it is written. Levels: 1 error,
// 2 information, 3 debug, 4 verbose; a line is written when the level is at
// least its own. Each line begins "<function>:<line>, " and goes to the
// Android log under the current tag. The settings may be read from any
// thread; the updater changes them once, before its threads start.

#include <android/log.h>

#include <string>

class tolvek_deamon_log {
 public:
  static int get_level();
  static void set_level(int level);
  static std::string get_tag();
  static void set_tag(const std::string& tag);

  // Writes one line of `level` (1..4) when the current level reaches it.
  static void write(int level, const char* function, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
};

inline constexpr int kTolvekLogError = 1;
inline constexpr int kTolvekLogInfo = 2;
inline constexpr int kTolvekLogDebug = 3;
inline constexpr int kTolvekLogVerbose = 4;

#define TOLVEK_LOGE(...) tolvek_deamon_log::write(kTolvekLogError, __func__, __LINE__, __VA_ARGS__)
#define TOLVEK_LOGI(...) tolvek_deamon_log::write(kTolvekLogInfo, __func__, __LINE__, __VA_ARGS__)
#define TOLVEK_LOGD(...) tolvek_deamon_log::write(kTolvekLogDebug, __func__, __LINE__, __VA_ARGS__)
#define TOLVEK_LOGV(...) \
  tolvek_deamon_log::write(kTolvekLogVerbose, __func__, __LINE__, __VA_ARGS__)
