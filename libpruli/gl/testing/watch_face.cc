// The watch face of watch_face.h.
#include "gl/testing/watch_face.h"

#include <math.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "gl/gfx.h"

namespace gfx_testing {

namespace {

// Colour words hold red in the lowest byte and alpha in the highest: the orange below, 0xFF2080FF,
// is red FF, green 80, blue 20.
GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  gfxGetBrush(&brush, word);
  return brush;
}

// Points are measured from the corner of the shape's box, not of the window. The words are split
// from the lowest byte up, so 0xFF804000 is stored as 00, 40, 80, FF.
GfxBrush Gradient(int type, float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1) {
  GfxBrush brush{};
  brush.type = type;
  brush.gradient = GfxBrushGradient{x0,
                                    y0,
                                    x1,
                                    y1,
                                    static_cast<uint8_t>(c0),
                                    static_cast<uint8_t>(c0 >> 8),
                                    static_cast<uint8_t>(c0 >> 16),
                                    static_cast<uint8_t>(c0 >> 24),
                                    static_cast<uint8_t>(c1),
                                    static_cast<uint8_t>(c1 >> 8),
                                    static_cast<uint8_t>(c1 >> 16),
                                    static_cast<uint8_t>(c1 >> 24)};
  return brush;
}

// A stored path of moves, lines and a close.
struct StoredPath {
  GLPathHeader header{};
  std::vector<uint32_t> words;
  // Appends one command word and then the bits of each float, copied and not converted: 120 is
  // stored as 0x42F00000. `coordinates` counts single floats, so a move to one point adds 2.
  void command(uint32_t c, std::initializer_list<float> values) {
    words.push_back(c);
    for (float v : values) {
      uint32_t w;
      memcpy(&w, &v, 4);
      words.push_back(w);
    }
    header.commands++;
    header.coordinates = static_cast<uint16_t>(header.coordinates + values.size());
    if (c == 1) header.closes++;
  }
  // The result points into this object, so take it after the last command, since a further push
  // may move the words, and keep the object until the path is drawn. The length is in bytes: the
  // hand below has 11 words, so 44.
  GLPathData data() {
    header.kind = kGLPathKindFloatStream;
    header.length = static_cast<int16_t>(words.size() * 4);
    return GLPathData{&header, reinterpret_cast<const uint8_t*>(words.data())};
  }
};

// Runs `shape` between begin and end. `skip` starts true, so nothing is drawn unless beginElement
// succeeds and clears it; a skipped element is no error and gives 0. endElement is called in every
// case, and its result is not passed on.
template <typename Shape>
int Element(gfxengine* e, const GfxBrush* brush, const GfxStroke* stroke, Shape shape, gfxfont* font = nullptr) {
  bool skip = true;
  int rc = e->beginElement(Graphics::Properties{1, 1}, brush, stroke, font, 1, nullptr, GfxPaintOrderFillFirst, &skip);
  if (rc == 0 && !skip) rc = shape(e);
  e->endElement();
  return rc;
}

}  // namespace

// The text centred on `centreX` with its baseline at `baseline`, glyphs
// placed by position from the font's own advances.
int Text(gfxengine* e, gfxfont* font, const char* text, float centreX, float baseline) {
  // Text past 16 bytes is cut off. Each byte is mapped as one character, so only ASCII text comes
  // out as written.
  uint16_t glyphs[16];
  float advances[16];
  int count = 0;
  float width = 0;
  for (const char* c = text; *c != '\0' && count < 16; ++c, ++count) {
    int glyph = font->mapChar(static_cast<uint8_t>(*c));
    GfxGlyphMetrics metrics{};
    // A missing glyph or metric ends the call with -1 before the element is begun, so no partial
    // text is drawn.
    if (glyph <= 0 || font->getGlyphMetrics(static_cast<uint32_t>(glyph), &metrics) != 0) return -1;
    glyphs[count] = static_cast<uint16_t>(glyph);
    advances[count] = metrics.advance;
    width += metrics.advance;
  }
  GfxBrush white = Solid(0xFFFFFFFFu);
  return Element(
      e, &white, nullptr,
      [&](gfxengine* g) {
        int r = 0;
        // Centring needs the whole width first, hence the separate loop above: a width of 60
        // centred on 120 starts at 90.
        float x = centreX - width / 2;
        for (int i = 0; i < count; ++i) {
          r |= g->drawGlyph(x, baseline, glyphs[i]);
          x += advances[i];
        }
        return r | g->onDrawElementCompleted();
      },
      font);
}

// Results are joined with OR and drawing goes on after a failure. A nonzero result therefore says
// that some call failed, but need not equal any single engine code. Later elements cover earlier
// ones, so their order is part of the picture.
int DrawWatchFace(gfxengine* e, void* user) {
  int rc = gfxClear(e, 0xFF201810u);
  GfxBrush grey = Solid(0xFF505050u), blue = Solid(0xFFFF9020u), orange = Solid(0xFF2080FFu);
  GfxBrush none{};
  // The dial ring and two gauges.
  rc |= Element(e, &grey, nullptr, [](gfxengine* g) {
    return g->drawArc(Graphics::Arc{GfxRect{20, 20, 220, 220}, 0, 360, 12, 0});
  });
  // Same box and thickness as the grey ring, so it has to come after it to be seen.
  rc |= Element(e, &blue, nullptr, [](gfxengine* g) {
    return g->drawArc(Graphics::Arc{GfxRect{20, 20, 220, 220}, -90, 250, 12, 1});
  });
  // The end at 140 is the width of the arc's box, 190 - 50, so the colours run across the whole
  // gauge.
  GfxBrush sweep = Gradient(kGfxBrushLinearGradient, 0, 0, 140, 0, 0xFF40FF40u, 0xFF4040FFu);
  rc |= Element(e, &sweep, nullptr, [](gfxengine* g) {
    return g->drawArc(Graphics::Arc{GfxRect{50, 50, 190, 190}, 135, 270, 8, 0});
  });
  GfxStroke outline{1, 1, 2, Solid(0xFFFFFFFFu)};
  rc |= Element(e, &none, &outline, [](gfxengine* g) {
    return g->drawArc(Graphics::Arc{GfxRect{76, 76, 164, 164}, 200, 140, 10, 1});
  });
  // Tick lines every 30 degrees.
  GfxStroke tick{1, 0, 3, Solid(0xFFE0E0E0u)};
  rc |= Element(e, &none, &tick, [](gfxengine* g) {
    int r = 0;
    for (int i = 0; i < 12; ++i) {
      // For i = 3 the angle is a quarter turn, and the tick runs from about (120, 204) to (120,
      // 216), which is radius 84 to 96 around the centre.
      float a = static_cast<float>(i) * 3.14159265f / 6;
      r |= g->drawLine(Graphics::Line{120 + 84 * cosf(a), 120 + 84 * sinf(a), 120 + 96 * cosf(a), 120 + 96 * sinf(a)});
    }
    return r;
  });
  // A gradient card with an outline, and a radial-gradient dot.
  GfxBrush card = Gradient(kGfxBrushLinearGradient, 0, 0, 0, 30, 0xFF804000u, 0xFFFFC060u);
  GfxStroke edge{1, 0, 2, Solid(0xFFFFFFFFu)};
  rc |= Element(e, &card, &edge, [](gfxengine* g) { return g->drawRoundRect(GfxRect{75, 150, 165, 180}, 8, 8); });
  // The box is 40 wide, so (20, 20) is its middle and (40, 20) lies on its rim.
  GfxBrush dot = Gradient(kGfxBrushRadialGradient, 20, 20, 40, 20, 0xFFFFFFFFu, 0xFF0000C0u);
  rc |= Element(e, &dot, nullptr, [](gfxengine* g) { return g->drawOval(GfxRect{100, 70, 140, 110}); });
  rc |= Element(e, &orange, nullptr, [](gfxengine* g) { return g->drawRect(GfxRect{112, 20, 128, 34}); });
  // A hand as a stored path, turned about the centre.
  StoredPath hand;
  // A thin triangle: its base is 8 wide at the centre's height, and its tip lies 76 above the
  // centre.
  hand.command(2, {116, 120});
  hand.command(4, {120, 44});
  hand.command(4, {124, 120});
  hand.command(1, {});
  hand.command(0, {});
  GLPathData path = hand.data();
  // The last transform given acts on the points first: the centre moves to the origin, the turn
  // happens there, and the first translate moves it back. So (120, 120) stays in place and the tip
  // stays 76 away from it. The restore keeps the time text from being turned as well.
  rc |= e->save();
  rc |= e->translate(120, 120, 0);
  rc |= e->rotate(50, 0, 0, 1);
  rc |= e->translate(-120, -120, 0);
  rc |= Element(e, &orange, nullptr, [&](gfxengine* g) { return g->drawPath(path); });
  rc |= e->restore();
  // The time on the card.
  if (user != nullptr) rc |= Text(e, static_cast<gfxfont*>(user), "10:08", 120, 172);
  return rc;
}

}  // namespace gfx_testing
