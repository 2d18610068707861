/*
 * Stands in for a real canvas so that a test can check what a session draws without any pixels. A
 * session's render receives it as an ordinary canvas; drawRect calls are added to fills and the
 * other drawing calls overridden here do nothing. The test then reads fills directly.
 */
#pragma once

// A canvas for tests that records the rectangles drawn on it.

#include <vector>

#include "lumet/canvas.h"
#include "lumet/paint.h"

namespace display_offload::render_session_manager {

// Records the rectangles drawn.
class RecordingCanvas final : public lumet::SkCanvas {
 public:
  struct Fill {
    lumet::SkRect rect;
    lumet::RGBA_8888 color;
  };
  RecordingCanvas() : SkCanvas(lumet::SkImageInfo{480, 480, 4, 0}) {}
  void drawRect(const lumet::SkRect& rect, const lumet::SkPaint& paint) override {
    // Copies the rectangle and only the color of the paint, so entries stay valid after the
    // caller's objects are gone.
    fills.push_back({rect, paint.color});
  }
  // Accepted without a trace: an empty fills proves that no rectangle was drawn, not that nothing
  // was.
  void drawPath(const lumet::SkPath&, const lumet::SkPaint&) override {}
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
  void drawArcImpl(const lumet::SkRect&, float, float, bool, const lumet::SkPaint&) override {}
  // In drawing order and never cleared here, so a second render adds to the first.
  std::vector<Fill> fills;
};

}  // namespace display_offload::render_session_manager
