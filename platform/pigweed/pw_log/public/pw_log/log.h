#pragma once

// The log facade. A translation unit may define PW_LOG_MODULE_NAME before
// including this header. The back end is chosen at link time; the host back
// end prints lines, the tokenized back end (firmware) stores tokens.

#include "pw_log/levels.h"

#ifndef PW_LOG_MODULE_NAME
#define PW_LOG_MODULE_NAME ""
#endif

#ifndef PW_LOG_FLAGS
#define PW_LOG_FLAGS 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Back-end entry point of every log call.
void pw_log_backend_Log(int level, const char* module, unsigned flags, const char* file,
                        int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

#ifdef __cplusplus
}
#endif

#define PW_LOG(level, module, flags, ...) \
  pw_log_backend_Log((level), (module), (flags), __FILE__, __LINE__, __VA_ARGS__)

#define PW_LOG_DEBUG(...) PW_LOG(PW_LOG_LEVEL_DEBUG, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_INFO(...) PW_LOG(PW_LOG_LEVEL_INFO, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_WARN(...) PW_LOG(PW_LOG_LEVEL_WARN, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_ERROR(...) PW_LOG(PW_LOG_LEVEL_ERROR, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_CRITICAL(...) \
  PW_LOG(PW_LOG_LEVEL_CRITICAL, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
