// Stored paths from outside: the header is checked against the bytes, and
// the stream is walked within its length.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gfx_path.h"

// Prints a stored path as SVG text and traps if the size the library reports does not suffice, or
// if a buffer one byte smaller is not refused with 75.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  if (size < 1) return 0;
  // The byte is read as signed, so precisions run from -7 to 7; 0xFF, for example, gives -1.
  int precision = static_cast<int8_t>(data[0]) % 8;
  std::vector<uint8_t> bytes(data + 1, data + size);
  GLPathData path;
  if (gfxPathFromData(bytes.data(), bytes.size(), &path) != 0) return 0;
  int needed = 0;
  if (gfxGetSvgPathSize(&path, &needed, precision) != 0) return 0;
  if (needed <= 0) __builtin_trap();
  std::vector<char> text(static_cast<size_t>(needed));
  if (gfxDeserializePath(&path, text.data(), needed, precision) != 0) __builtin_trap();
  if (needed > 1) {
    std::vector<char> small(static_cast<size_t>(needed - 1));
    if (gfxDeserializePath(&path, small.data(), needed - 1, precision) != 75) __builtin_trap();
  }
  return 0;
}
