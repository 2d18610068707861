// Plain-text log back end of the MCU build until the tokenized back end is
// linked: formats the entry and hands the line to vek_log_WriteLine, which
// the board may define (the default drops it).
#include <cstdarg>
#include <cstdio>

#include "pw_log/log.h"

extern "C" __attribute__((weak)) void vek_log_WriteLine(int level, const char* line) {}

extern "C" void pw_log_backend_Log(uint32_t token, int level, const char* module, unsigned flags,
                                   const char* file, int line, const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  vek_log_WriteLine(level, message);
}

extern "C" void pw_log_backend_LogTokenized(uint32_t token, uint32_t metadata, const char* format,
                                            ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  vek_log_WriteLine(static_cast<int>(pw::log_tokenized::Metadata(metadata).level()), message);
}
