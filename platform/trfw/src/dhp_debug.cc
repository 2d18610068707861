/*
 * Turns debug messages into entries of a process-wide log and lets callers search it by exact
 * text. Both C entry points end in Record, which echoes the entry when asked and then appends it
 * to the shared state.
 */
#include "trfw/dhp_debug.h"

#include <cstdarg>
#include <cstdio>

#include "state.h"

namespace {

void Record(uint32_t level, const char* unit, uint32_t line, std::string text) {
  trfw::internal::State& s = trfw::internal::Get();
  if (s.echo_logs) {
    std::fprintf(stderr, "[%u %s:%u] %s\n", level, unit != nullptr ? unit : "?", line,
                 text.c_str());
  }
  // The text is moved away here, so the echo has to come first. A null unit is stored as an empty
  // string, though echoed as "?".
  s.logs.push_back({level, unit != nullptr ? unit : "", line, std::move(text)});
}

}  // namespace

extern "C" void DHP_debug_v2(uint32_t level, const char* unit, uint32_t line, const char* format,
                             ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves `args` for the
  // real formatting.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  Record(level, unit, line, std::move(text));
}

extern "C" void DHP_debug(const char* message, uint32_t level, const char* unit, uint32_t line) {
  Record(level, unit, line, message != nullptr ? message : "");
}

namespace trfw {

const std::vector<LogEntry>& Logs() { return internal::Get().logs; }
void ClearLogs() { internal::Get().logs.clear(); }
void SetLogEcho(bool echo) { internal::Get().echo_logs = echo; }

size_t CountLogs(std::string_view text) {
  size_t n = 0;
  for (const LogEntry& e : internal::Get().logs) n += (e.text == text) ? 1 : 0;
  return n;
}

bool HasLog(std::string_view text) { return CountLogs(text) > 0; }

// The pointer leads into the log itself and is good only until the next entry is added or the log
// is cleared.
const LogEntry* FindLog(std::string_view text) {
  for (const LogEntry& e : internal::Get().logs) {
    if (e.text == text) return &e;
  }
  return nullptr;
}

}  // namespace trfw
