// Outside input of the engine context: command lines (entries separated by
// NUL bytes) and resource paths from markup.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glue/glue.h"

namespace {

// Splits the input at NUL bytes and feeds the same entries first to the command-line parser, then
// one by one to the asset and font path builders, on a fresh context per run. An asset path that
// is accepted yet holds a ".." segment traps; names such as "a..b" do not count.
bool HasParentSegment(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (path.compare(start, i - start, "..") == 0 && i - start == 2) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  // Starting with one entry means empty input still gives one empty argument.
  std::vector<std::string> entries(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      entries.emplace_back();
    } else {
      entries.back() += static_cast<char>(data[i]);
    }
  }
  gluecontext* ctx = glueCreate(nullptr);
  std::vector<char*> argv;
  // These pointers lead into the strings of entries, which must not grow or move from here on.
  for (auto& e : entries) argv.push_back(e.data());
  int argc = static_cast<int>(argv.size());
  glueParseCommandLine(ctx, &argc, argv.data());
  for (const auto& e : entries) {
    char out[64];
    if (make_assets_path(ctx, e.c_str(), out, sizeof(out)) == 0 && HasParentSegment(out)) __builtin_trap();
    make_font_path(ctx, e.c_str(), out, sizeof(out));
  }
  glueDelete(ctx);
  return 0;
}
