#pragma once

// The diagnostics log: one text line per call, written to standard error as
// "diag: <text>"; the last kKeptLines lines are kept so that tests can read
// what was reported.

#include <cstddef>
#include <string>
#include <vector>

extern "C" void msg_sprintf(const char* text);

namespace diag {
inline constexpr std::size_t kKeptLines = 256;
std::vector<std::string> keptLines();
bool contains(const std::string& text);
void clear();
}  // namespace diag
