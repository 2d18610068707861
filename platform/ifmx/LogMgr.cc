/*
 * Formats log lines, writes them to stderr and keeps the most recent ones in memory, where lines()
 * and contains() can look them up. One mutex covers both outputs, so they hold the lines in the
 * same order. The minimum level is atomic and is checked before any formatting or locking.
 */
#include "ifmx/LogMgr.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace Ifmx {
namespace {

// The kept lines, never destroyed: the process's other threads (its Binder
// threads among them) may still log while it exits.
struct Kept {
  std::mutex mutex;
  std::deque<std::string> lines;
};
Kept& kept() {
  static Kept* const instance = new Kept();
  return *instance;
}
std::atomic<int> g_min_level{1};

}  // namespace

void LogMgr::log(int level, const char* unit, int line, const char* format, ...) {
  if (level < g_min_level.load()) {
    return;
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminating null.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string text_kept(text);
  // Trailing newlines go because the stderr format adds its own and kept lines are stored without
  // one.
  while (!text_kept.empty() && text_kept.back() == '\n') {
    text_kept.pop_back();
  }
  Kept& store = kept();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::fprintf(stderr, "%d %s:%d %s\n", level, unit, line, text_kept.c_str());
  store.lines.push_back(std::move(text_kept));
  if (store.lines.size() > kKeptLines) {
    store.lines.pop_front();
  }
}

std::vector<std::string> LogMgr::lines() {
  Kept& store = kept();
  std::lock_guard<std::mutex> lock(store.mutex);
  // Returns a copy, so the caller can read it without the lock.
  return {store.lines.begin(), store.lines.end()};
}

bool LogMgr::contains(const std::string& text) {
  Kept& store = kept();
  std::lock_guard<std::mutex> lock(store.mutex);
  for (const std::string& line : store.lines) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void LogMgr::clear() {
  Kept& store = kept();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.lines.clear();
}

void LogMgr::setMinLevel(int level) { g_min_level.store(level); }

}  // namespace Ifmx
