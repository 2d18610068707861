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

#ifndef PW_LOG_TOKENIZED_CALLS
#ifdef VEK_MCU
#define PW_LOG_TOKENIZED_CALLS 1
#else
#define PW_LOG_TOKENIZED_CALLS 0
#endif
#endif

// With PW_LOG_TOKENIZED_CALLS (the MCU build's default), a C++ call passes
// only what its tokenized entry holds: the token, the metadata word (level,
// line, flags and the module's token, all known where the call is compiled)
// and the format its arguments are encoded by. The module's name and the
// file are in the token's string in the database, not in every call.
#if defined(__cplusplus) && PW_LOG_TOKENIZED_CALLS
#include "pw_log_tokenized/metadata.h"

extern "C" void pw_log_backend_LogTokenized(uint32_t token, uint32_t metadata, const char* format,
                                            ...) __attribute__((format(printf, 3, 4)));
#endif

#ifdef __cplusplus
#define _PW_LOG_PACKED_FORMAT(module, format) "■msg♦" format "■module♦" module "■file♦" __FILE__

#if PW_LOG_TOKENIZED_CALLS
#define PW_LOG(level, module, flags, format, ...)                                                \
  do {                                                                                           \
    PW_TOKENIZER_RECORD_STRING(::pw::tokenizer::kDefaultDomain,                                  \
                               _PW_LOG_PACKED_FORMAT(module, format));                           \
    PW_TOKENIZER_RECORD_STRING(::pw::tokenizer::kLogModuleNamesDomain, module);                  \
    constexpr uint32_t _pw_log_token =                                                           \
        ::pw::tokenizer::Hash(_PW_LOG_PACKED_FORMAT(module, format));                            \
    pw_log_backend_LogTokenized(_pw_log_token,                                                   \
                                ::pw::log_tokenized::Metadata::Set(                              \
                                    static_cast<uint32_t>(level), ::pw::tokenizer::Hash(module), \
                                    static_cast<uint32_t>(flags), __LINE__)                      \
                                    .value(),                                                    \
                                format __VA_OPT__(, ) __VA_ARGS__);                              \
  } while (0)
#else

#define PW_LOG(level, module, flags, format, ...)                                     \
  do {                                                                                \
    PW_TOKENIZER_RECORD_STRING(::pw::tokenizer::kDefaultDomain,                       \
                               _PW_LOG_PACKED_FORMAT(module, format));                \
    PW_TOKENIZER_RECORD_STRING(::pw::tokenizer::kLogModuleNamesDomain, module);       \
    constexpr uint32_t _pw_log_token =                                                \
        ::pw::tokenizer::Hash(_PW_LOG_PACKED_FORMAT(module, format));                 \
    pw_log_backend_Log(_pw_log_token, (level), (module), (flags), __FILE__, __LINE__, \
                       format __VA_OPT__(, ) __VA_ARGS__);                            \
  } while (0)
#endif
#else
#define PW_LOG(level, module, flags, format, ...)                       \
  pw_log_backend_Log(0, (level), (module), (flags), __FILE__, __LINE__, \
                     format __VA_OPT__(, ) __VA_ARGS__)
#endif

#define PW_LOG_DEBUG(...) PW_LOG(PW_LOG_LEVEL_DEBUG, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_INFO(...) PW_LOG(PW_LOG_LEVEL_INFO, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_WARN(...) PW_LOG(PW_LOG_LEVEL_WARN, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_ERROR(...) PW_LOG(PW_LOG_LEVEL_ERROR, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
#define PW_LOG_CRITICAL(...) \
  PW_LOG(PW_LOG_LEVEL_CRITICAL, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, __VA_ARGS__)
