#include "diag/msg.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {
std::mutex g_mutex;
std::deque<std::string> g_lines;
}  // namespace

extern "C" void msg_sprintf(const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::fprintf(stderr, "diag: %s\n", text);
  g_lines.emplace_back(text);
  if (g_lines.size() > diag::kKeptLines) {
    g_lines.pop_front();
  }
}

namespace diag {

std::vector<std::string> keptLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return {g_lines.begin(), g_lines.end()};
}

bool contains(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& line : g_lines) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace diag
