#include "ifmx/LogMgr.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace Ifmx {
namespace {

std::mutex g_mutex;
std::deque<std::string> g_lines;
std::atomic<int> g_min_level{1};

}  // namespace

void LogMgr::log(int level, const char* unit, int line, const char* format, ...) {
  if (level < g_min_level.load()) {
    return;
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string kept(text);
  while (!kept.empty() && kept.back() == '\n') {
    kept.pop_back();
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  std::fprintf(stderr, "%d %s:%d %s\n", level, unit, line, kept.c_str());
  g_lines.push_back(std::move(kept));
  if (g_lines.size() > kKeptLines) {
    g_lines.pop_front();
  }
}

std::vector<std::string> LogMgr::lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return {g_lines.begin(), g_lines.end()};
}

bool LogMgr::contains(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& line : g_lines) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void LogMgr::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

void LogMgr::setMinLevel(int level) { g_min_level.store(level); }

}  // namespace Ifmx
