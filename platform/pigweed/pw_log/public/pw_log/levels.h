#pragma once

#define PW_LOG_LEVEL_DEBUG 1
#define PW_LOG_LEVEL_INFO 2
#define PW_LOG_LEVEL_WARN 3
#define PW_LOG_LEVEL_ERROR 4
#define PW_LOG_LEVEL_CRITICAL 5
#define PW_LOG_LEVEL_FATAL 7

// Three-letter name of a level ("DBG", "INF", "WRN", "ERR", "CRT", "FTL";
// "???" for others).
static inline const char* pw_log_LevelName(int level) {
  switch (level) {
    case PW_LOG_LEVEL_DEBUG:
      return "DBG";
    case PW_LOG_LEVEL_INFO:
      return "INF";
    case PW_LOG_LEVEL_WARN:
      return "WRN";
    case PW_LOG_LEVEL_ERROR:
      return "ERR";
    case PW_LOG_LEVEL_CRITICAL:
      return "CRT";
    case PW_LOG_LEVEL_FATAL:
      return "FTL";
    default:
      return "???";
  }
}
