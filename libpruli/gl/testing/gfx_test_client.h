#pragma once

// A graphics client for tests: counts the blocks it hands out (so a test
// can check that every object gives its memory back), can refuse
// allocations, and keeps the lines of its loggers.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "testing/fake_host.h"

namespace gfx_testing {

class TestClient {
 public:
  TestClient() { Lines().clear(); }
  ~TestClient() = default;

  void* CreateEngine(int id, int width, int height) {
    return gfxCreate(Alloc, Realloc, Free, nullptr, Info, Error, this, id, width, height);
  }
  void* CreateMath(int id = GfxIdSkia) {
    return gfxCreateMath(Alloc, Realloc, Free, nullptr, nullptr, nullptr, this, id);
  }
  void* CreateFonts(int id, gfx_font_release_func release = nullptr, void* user = nullptr) {
    return gfxCreateFonts(Alloc, Realloc, Free, nullptr, Info, Error, this, id, release, user);
  }
  GfxClientApi Api() { return GfxClientApi{Alloc, Realloc, Free, nullptr, Info, Error, this}; }

  size_t Outstanding() const { return blocks_.size(); }
  int AllocationsOfKind(int kind) const {
    auto it = kinds_.find(kind);
    return it == kinds_.end() ? 0 : it->second;
  }
  bool fail_alloc = false;

  // "info: gfx: text" and "error: gfx: text" lines of the loggers.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static bool Logged(const std::string& text) {
    for (const std::string& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Captures the engine's error reports.
  pruli::testing::FakeHost host;

 private:
  static void* Alloc(int kind, uint32_t size, void* user) {
    auto* self = static_cast<TestClient*>(user);
    if (self->fail_alloc) return nullptr;
    void* block = std::malloc(size);
    self->blocks_[block] = kind;
    self->kinds_[kind]++;
    return block;
  }
  static void* Realloc(int kind, void* block, uint32_t size, void* user) {
    auto* self = static_cast<TestClient*>(user);
    self->blocks_.erase(block);
    void* moved = std::realloc(block, size);
    if (moved != nullptr) self->blocks_[moved] = kind;
    return moved;
  }
  static void Free(void* block, void* user) {
    static_cast<TestClient*>(user)->blocks_.erase(block);
    std::free(block);
  }
  static void Info(const char* tag, const char* text) { Lines().push_back(std::string("info: ") + tag + ": " + text); }
  static void Error(const char* tag, const char* text) {
    Lines().push_back(std::string("error: ") + tag + ": " + text);
  }

  std::map<void*, int> blocks_;
  std::map<int, int> kinds_;
};

}  // namespace gfx_testing
