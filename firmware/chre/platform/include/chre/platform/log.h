#pragma once

// Log macros of the runtime, on the firmware's log facade.

#include <cstdarg>

#include "pw_log/log.h"

#define CHRE_LOG_MODULE "CHRE"

#define LOGE(fmt, ...) \
  PW_LOG(PW_LOG_LEVEL_ERROR, CHRE_LOG_MODULE, 0, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGW(fmt, ...) PW_LOG(PW_LOG_LEVEL_WARN, CHRE_LOG_MODULE, 0, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGI(fmt, ...) PW_LOG(PW_LOG_LEVEL_INFO, CHRE_LOG_MODULE, 0, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGD(fmt, ...) \
  PW_LOG(PW_LOG_LEVEL_DEBUG, CHRE_LOG_MODULE, 0, fmt __VA_OPT__(, ) __VA_ARGS__)

// Out of memory: one error line naming the source file and line.
#define LOG_OOM() LOGE("OOM at %s:%d", __FILE__, __LINE__)

namespace chre {

// A plain-text (not tokenized) log entry under `module`, without a source
// file or line: the log path of nanoapps.
void platformLogStringVa(int level, const char* module, const char* format, va_list args);

}  // namespace chre
