// Lottie documents from outside: the text goes through the JSON reader, and
// every animation it produces is drawn at its first, middle and last frames
// (and at times outside them) on a canvas that walks each path it is given.
// The buffer must hold at least its header, and every draw must return.
#include <math.h>

#include <cstddef>
#include <cstdint>

#include "log/log.h"
#include "lottie/binary_format.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_parser.h"
#include "lottie/lottie_test_canvas.h"

namespace {

class WalkingCanvas final : public lottie::testing::QuietCanvas {
 public:
  void drawRect(const lumet::SkRect& r, const lumet::SkPaint&) override {
    sum = sum + r.fLeft + r.fBottom;
  }
  void drawPath(const lumet::SkPath& path, const lumet::SkPaint&) override {
    lumet::SkPath::Iter it(path);
    lumet::SkPoint p[4];
    for (int v = it.next(p); v != lumet::kDone; v = it.next(p)) sum = sum + p[0].fX;
  }
  void drawArcImpl(const lumet::SkRect& r, float start, float sweep, bool,
                   const lumet::SkPaint&) override {
    sum = sum + r.fTop + start + sweep;
  }
  volatile float sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // The reader's messages and error reports go nowhere.
  static const printwriter kQuiet = {[](void*, const char*) {}, nullptr};
  static const bool quiet = [] {
    console_set_sink(&kQuiet);
    return true;
  }();
  (void)quiet;
  size_t length = 0;
  std::unique_ptr<uint8_t[]> animation =
      lottie::ParseAnimation(reinterpret_cast<const char*>(data), size, &length);
  if (animation == nullptr) return 0;
  if (length < lottie::kHeaderSize) __builtin_trap();
  lottie::Header h = lottie::Header::Read(animation.get());
  float in = static_cast<float>(h.in_point), out = static_cast<float>(h.out_point);
  const float times[] = {in, (in + out) / 2, out - 1, -1e9f, 1e9f, NAN};
  WalkingCanvas canvas;
  for (float t : times) {
    lottie::CanvasRenderer renderer(animation.get(), length, &canvas, 400, 400);
    renderer.set_time(t);
    renderer.Paint();
  }
  return 0;
}
