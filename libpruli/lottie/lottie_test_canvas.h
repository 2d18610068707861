#pragma once

// A 400x400 canvas whose bitmap, line, circle and text calls draw nothing:
// the base of the canvases that tests and benchmarks draw frames onto, each
// taking the calls it looks at.

#include <stddef.h>

#include "lumet/canvas.h"

namespace lottie::testing {

class QuietCanvas : public lumet::SkCanvas {
 public:
  QuietCanvas() : SkCanvas(lumet::SkImageInfo{400, 400, 4, 0}) {}
  void drawBitmap(const lumet::SkBitmap&, float, float, const lumet::SkPaint&) override {}
  void drawBitmapRect(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect&,
                      const lumet::SkPaint&, const lumet::SkSamplingOptions&) override {}
  void drawBitmapRectWithTint(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect&,
                              const lumet::SkPaint&, lumet::RGBA_8888,
                              const lumet::SkSamplingOptions&) override {}
  void drawLine(float, float, float, float, const lumet::SkPaint&) override {}
  void drawCircle(float, float, float, const lumet::SkPaint&) override {}
  void drawSimpleText(const void*, size_t, lumet::SkTextEncoding, float, float,
                      const lumet::SkFont&, const lumet::SkPaint&) override {}
  void drawTextBlob(const lumet::SkTextBlob&, float, float, const lumet::SkPaint&) override {}
};

}  // namespace lottie::testing
