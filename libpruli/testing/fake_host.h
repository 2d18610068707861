#pragma once

// A host for engine tests: attaches itself to the host bridge, counts every
// engine allocation (so a test can check that teardown frees everything),
// runs a monotonic clock and a wall clock the test moves, and records the
// timer, redisplay and signal requests and the exceptions the engine raises.
// Engine log output is captured (and kept off the terminal) meanwhile.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "android/glue_host.h"
#include "android/log_capture.h"

namespace pruli::testing {

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Clocks (milliseconds).
  int64_t monotonic_ms = 1000;
  int64_t epoch_ms = 1700000000000;
  void Advance(int64_t ms) {
    monotonic_ms += ms;
    epoch_ms += ms;
  }

  bool twenty_four_hours = true;
  // Modifier bits of the keys reported (1 shift, 2 control, 4 alt).
  int modifiers = 0;
  // A debuggable build: the developer commands that change state run.
  bool debuggable = true;
  std::map<std::string, std::string> environment;
  // Allocations of this kind fail (-1: none).
  int fail_alloc_kind = -1;
  // The locale's digits and separators that font subsets keep (empty: the
  // host has none).
  std::vector<uint32_t> font_subset_codepoints{'0', '1', '2', '3', '4', '5', '6', '7', '8',
                                               '9', ':', '.', ',', '-', '/', ' ', '%', '+'};
  // A count the host claims instead of the list's size (-1: the size).
  int64_t font_subset_codepoint_count = -1;
  // Results the host gives to requests.
  int signal_result = 0;
  int request_timer_result = 0;

  std::vector<int64_t> timer_requests;
  int redisplays = 0;
  int swaps = 0;
  std::vector<int> signals;
  std::vector<std::string> sounds;  // "" asks to stop
  std::vector<std::string> exceptions;
  // Window sizes the engine asked for.
  std::vector<std::pair<int, int>> reshapes;
  // Compiled markup: the directory the host names ("" for none) and the
  // files the engine told of.
  std::string compiled_directory;
  std::vector<std::string> compiled_reads;
  std::vector<std::string> compiled_writes;
  std::vector<uint32_t> alloc_tags;  // first word of the context each allocation saw
  // The view events handed to the application callback.
  struct AppEvent {
    void* view;
    uint32_t element;
    std::string name;  // "(none)" when the event has no name
    int64_t x, y, z;
  };
  std::vector<AppEvent> app_events;

  // Blocks still allocated, and allocations made per kind.
  size_t Outstanding() const { return blocks_.size(); }
  int AllocationsOfKind(int kind) const;

  vek::android_log::ScopedCapture& log() { return log_; }
  // Whether some log line contains the text.
  bool Logged(const std::string& text) const { return log_.Contains(text); }

 private:
  static void* Alloc(void* user, gluecontext* ctx, int kind, size_t size);
  static void* Realloc(void* user, gluecontext* ctx, int kind, void* block, size_t size);
  static void Free(void* user, gluecontext* ctx, void* block);
  static int64_t Elapsed(void* user);
  static int64_t Current(void* user);
  static int RequestTimer(void* user, gluecontext* ctx, int64_t deadline);
  static int PlaySound(void* user, gluecontext* ctx, const char* name);
  static int PostRedisplay(void* user, gluecontext* ctx);
  static int SwapFrameBuffer(void* user, gluecontext* ctx);
  static int Signal(void* user, gluecontext* ctx, int signal);
  static int Is24Hour(void* user);
  static int Modifiers(void* user, gluecontext* ctx);
  static int IsDebuggable(void* user);
  static const char* Environment(void* user, const char* name, int length);
  static void Exception(void* user, const char* message);
  static void AppCallback(void* user, gluecontext* ctx, void* view, uint32_t element,
                          const char* name, int64_t x, int64_t y, int64_t z);
  static int Reshape(void* user, gluecontext* ctx, int width, int height);
  static const char* CompiledDirectory(void* user);
  static int CompiledRead(void* user, gluecontext* ctx, const char* path);
  static int CompiledWrite(void* user, gluecontext* ctx, const char* path);
  static const uint32_t* Codepoints(void* user, gluecontext* ctx, int64_t* count);

  vek::android_log::ScopedCapture log_;
  glue_host host_;
  const glue_host* previous_;
  std::map<void*, int> blocks_;
  std::map<int, int> kinds_;
};

}  // namespace pruli::testing
