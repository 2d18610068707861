// Paths and paints from outside through every draw call of the GPU canvas.
// Input: the paint (flags u16, colour u32, stroke width f32, little-endian),
// then path records: a verb byte (0 move, 1 line, 2 quadratic, 3 conic,
// 4 cubic, 5 close, 6 draw what was built and start a new path) and the
// verb's points as raw floats, so any value (NaN, infinities) reaches the
// canvas. After each draw the kit must have refused no call for counts out
// of range. Seeds (nema_corpus): written by make_nema_seeds.py.
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>

#include "log_capture.h"
#include "lumet/nema.h"
#include "nemagfx_sim/record.h"

namespace {

using lumet::SkPoint;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool take(void* out, size_t n) {
    if (size - at < n) return false;
    memcpy(out, data + at, n);
    at += n;
    return true;
  }
};

struct Frame {
  alignas(8) uint32_t pixels[64 * 64] = {};
  alignas(8) uint8_t alpha[8 * 8] = {};
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext context{0};
  lumet::SkNemaSurface surface{&context, lumet::SkImageInfo{64, 64, 4, 0}, 64 * 4, &storage,
                               pixels};
};

void DrawAll(lumet::SkCanvas& canvas, const lumet::SkPath& path, const lumet::SkPaint& paint,
             const lumet::SkBitmap& bitmap) {
  canvas.drawPath(path, paint);
  const SkPoint* p = path.points();
  const int n = path.countPoints();
  const SkPoint a = n > 0 ? p[0] : SkPoint{0, 0};
  const SkPoint b = n > 1 ? p[1] : SkPoint{10, 10};
  const SkPoint c = n > 2 ? p[2] : SkPoint{45, 300};
  const lumet::SkRect r{a.fX, a.fY, b.fX, b.fY};
  canvas.drawRect(r, paint);
  canvas.drawRoundRect(r, c.fX, c.fY, paint);
  canvas.drawArcImpl(r, c.fX, c.fY, (paint.flags & 1) != 0, paint);
  canvas.drawLine(a.fX, a.fY, b.fX, b.fY, paint);
  canvas.drawCircle(a.fX, a.fY, c.fX, paint);
  canvas.drawBitmapRectWithTint(bitmap, lumet::SkIRect{0, 0, 8, 8}, r, paint, 0xFF8040FFu,
                                lumet::SkSamplingOptions{1});
  if (nemagfx_sim::InvalidCalls() != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::testing::LogCapture* mute = new lumet::testing::LogCapture();
  (void)mute;
  nemagfx_sim::Reset();
  Frame* frame = new Frame();
  lumet::SkCanvas& canvas = *frame->surface.getCanvas();
  const lumet::SkBitmap bitmap(frame->alpha, 8, 8, 8, 1, 0);
  Reader in{data, size};
  uint16_t flags = 0;
  lumet::SkPaint paint;
  if (!in.take(&flags, 2) || !in.take(&paint.color, 4) || !in.take(&paint.strokeWidth, 4)) {
    delete frame;
    return 0;
  }
  paint.flags = flags;
  uint8_t verbs[64];
  SkPoint points[128];
  lumet::SkPath path(verbs, 64, points, 128);
  uint8_t verb;
  while (in.take(&verb, 1)) {
    SkPoint pts[3] = {};
    const int count = verb % 8 == 4                      ? 3
                      : (verb % 8 == 2 || verb % 8 == 3) ? 2
                                                         : (verb % 8 < 2 ? 1 : 0);
    if (!in.take(pts, sizeof(SkPoint) * size_t(count))) break;
    switch (verb % 8) {
      case 0:
        path.moveTo(pts[0]);
        break;
      case 1:
        path.lineTo(pts[0]);
        break;
      case 2:
        path.quadTo(pts[0], pts[1]);
        break;
      case 3:
        path.conicTo(pts[0], pts[1]);
        break;
      case 4:
        path.cubicTo(pts[0], pts[1], pts[2]);
        break;
      case 5:
        path.close();
        break;
      default:
        path.setFillType((verb & 8) != 0 ? lumet::kEvenOdd : lumet::kWinding);
        DrawAll(canvas, path, paint, bitmap);
        path.rewind();
        break;
    }
  }
  DrawAll(canvas, path, paint, bitmap);
  frame->surface.getCanvas()->flush();
  delete frame;
  return 0;
}
