#pragma once

// The log facade. A translation unit may define PW_LOG_MODULE_NAME before
// including this header. The back end is chosen at link time: the host back
// end prints lines; the firmware's tokenized back end stores tokens.
//
// Every log call records its format, module and source file in the token
// database (pw_tokenizer/tokenize.h) as one string,
//
//   "■msg♦" format "■module♦" module "■file♦" file
//
// and passes that string's token to the back end. The format and the module
// must therefore be string literals.

#include "pw_log/levels.h"

#ifndef PW_LOG_MODULE_NAME
#define PW_LOG_MODULE_NAME ""
#endif

#ifndef PW_LOG_FLAGS
#define PW_LOG_FLAGS 0
#endif

#ifdef __cplusplus
#include <cstdint>

#include "pw_tokenizer/tokenize.h"
extern "C" {
#else
#include <stdint.h>
#endif

// Back-end entry point of every log call. `token` is the token of the
// call's packed format string (0 from C).
void pw_log_backend_Log(uint32_t token, int level, const char* module, unsigned flags,
                        const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define _PW_LOG_PACKED_FORMAT(module, format) "■msg♦" format "■module♦" module "■file♦" __FILE__

#define PW_LOG(level, module, flags, format, ...)                                             \
  do {                                                                                        \
    PW_TOKENIZER_RECORD_STRING(::pw::tokenizer::kDefaultDomain,                               \
                               _PW_LOG_PACKED_FORMAT(module, format));                        \
    PW_TOKENIZER_RECORD_STRING(::pw::tokenizer::kLogModuleNamesDomain, module);               \
    constexpr uint32_t _pw_log_token =                                                        \
        ::pw::tokenizer::Hash(_PW_LOG_PACKED_FORMAT(module, format));                         \
    pw_log_backend_Log(_pw_log_token, (level), (module), (flags), __FILE__, __LINE__,         \
                       format __VA_OPT__(, ) __VA_ARGS__);                                    \
  } while (0)
#else
#define PW_LOG(level, module, flags, format, ...)                                  \
  pw_log_backend_Log(0, (level), (module), (flags), __FILE__, __LINE__, format __VA_OPT__(, ) \
                     __VA_ARGS__)
#endif

#define PW_LOG_DEBUG(...) PW_LOG(PW_LOG_LEVEL_DEBUG, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_INFO(...) PW_LOG(PW_LOG_LEVEL_INFO, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_WARN(...) PW_LOG(PW_LOG_LEVEL_WARN, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_ERROR(...) PW_LOG(PW_LOG_LEVEL_ERROR, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_CRITICAL(...) \
  PW_LOG(PW_LOG_LEVEL_CRITICAL, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
