// SVG path text from outside: read within its length, normalised, bounded,
// counted, stored and printed back.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "gl/gfx_path.h"
#include "gl/path_sink.h"
#include "gl/path_svg.h"

namespace {
void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both statics are set up on the first input and kept for the whole process, so the later inputs
  // share one math object and one log capture. Only the captured log is cleared for each input.
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  static void* math = gfxCreateMath(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, GfxIdSkia);
  mute->Clear();

  // The raw bytes, unterminated: the reader must stay inside them.
  std::vector<char> text(data, data + size);
  {
    // A chain is declared back to front because each sink takes the address of the one after it.
    // Elements flow from the reader through the processor, bounds and counts into a writer that
    // only counts characters.
    PathWriterSVG writer(nullptr, 0, 3);
    PathProperties properties(&writer);
    PathBounds bounds(&properties);
    PathProcessor processor(&bounds, static_cast<gfxmath*>(math));
    PathReader reader(&processor);
    PathIteratorSVG iterator(text.data(), static_cast<int>(text.size()));
    reader.run(&iterator);
  }

  std::string terminated(reinterpret_cast<const char*>(data), size);
  GLPathSize pathSize;
  // This text stops at the first zero byte, so it can be shorter than the raw one above. Refusal
  // is a normal outcome here, but once sizing has succeeded, a failure in a later step traps.
  if (gfxGetPathSize(math, terminated.c_str(), &pathSize) != 0) return 0;
  std::vector<uint8_t> stored(pathSize.total);
  uint32_t written = 0;
  if (gfxSerializePath(math, terminated.c_str(), stored.data(), pathSize, &written) != 0) __builtin_trap();
  if (written != pathSize.total) __builtin_trap();
  GLPathData path;
  if (gfxPathFromData(stored.data(), stored.size(), &path) != 0) __builtin_trap();
  int needed = 0;
  if (gfxGetSvgPathSize(&path, &needed, 2) != 0 || needed <= 0) __builtin_trap();
  std::vector<char> out(static_cast<size_t>(needed));
  if (gfxDeserializePath(&path, out.data(), needed, 2) != 0) __builtin_trap();
  return 0;
}
