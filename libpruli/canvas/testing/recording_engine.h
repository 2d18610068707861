/*
 * Drawing and state calls go through Add, which appends a line to calls and answers 0, so a test
 * compares text. The transform calls also fold into the current matrix m_, which transform applies
 * to vectors and which save and restore push and pop. Clip, mask and surface calls are written
 * down but change no later answer. The counters of open elements and live textures let a test
 * check that begin and end, and create and delete, are paired.
 */
#pragma once

// A graphics engine for the drawing-layer tests: keeps a 2D matrix (with a
// stack for save and restore) so that measuring calls see transformed
// geometry, and writes every element and draw call as one line of text.
// Snapshots copy a pattern: red = column, green = row, blue 0x5A.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gl/gfx_engine.h"

namespace canvas_testing {

class RecordingEngine : public gfxengine {
 public:
  RecordingEngine() : gfxengine(GfxClientApi{}) {}

  std::vector<std::string> calls;
  int elements_open = 0;
  int textures_alive = 0;
  bool supported_format = true;
  // Reported through skip by beginElement. The element is still counted and written, so endElement
  // is needed to bring elements_open back to 0.
  bool skip_elements = false;

  // The lines that start with the prefix.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      // compare clamps to the length of the line, so a line shorter than the prefix does not
      // match. An empty prefix returns the whole list.
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }

  GfxId getId() override { return GfxIdSkia; }
  const char* getName() override { return "recording"; }
  int setSize(int width, int height) override {
    // Kept for getClip, which reports the full size as the clip.
    width_ = width;
    height_ = height;
    Add("size %d %d", width, height);
    return 0;
  }
  int flush() override { return 0; }
  int render(const Graphics::Asset&, gfx_draw_func, void*) override { return 0; }
  // Runs the callback at once with this engine, so its draw calls land in the list, and passes its
  // result on. render, by contrast, answers 0 without calling back.
  int execute(gfx_draw_func callback, void* user) override { return callback(this, user); }
  int clear(const Graphics::Color& c) override {
    return Add("clear %g %g %g %g", c.r, c.g, c.b, c.a);
  }
  int beginElement(const Graphics::Properties& p, const GfxBrush* brush, const GfxStroke* stroke,
                   gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder,
                   bool* skip) override {
    ++elements_open;
    if (skip != nullptr) *skip = skip_elements;
    // A missing brush is written as type -1 and colour 00000000, a missing stroke as kind -1 and
    // width 0. Font and warper are noted just by their presence.
    return Add("begin %g %g brush %d %08x stroke %d %g glyph %d%s%s order %d", p.opacity,
               p.brightness, brush != nullptr ? brush->type : -1,
               brush != nullptr ? Word(brush->solid) : 0u, stroke != nullptr ? stroke->kind : -1,
               stroke != nullptr ? stroke->width : 0.0f, glyphMode, font != nullptr ? " font" : "",
               warper != nullptr ? " warper" : "", paintOrder);
  }
  int endElement() override {
    --elements_open;
    return Add("end");
  }
  int drawRect(const GfxRect& r) override {
    return Add("rect %g %g %g %g", r.x0, r.y0, r.x1, r.y1);
  }
  int drawRoundRect(const GfxRect& r, float rx, float ry) override {
    return Add("roundrect %g %g %g %g %g %g", r.x0, r.y0, r.x1, r.y1, rx, ry);
  }
  int drawOval(const GfxRect& r) override {
    return Add("oval %g %g %g %g", r.x0, r.y0, r.x1, r.y1);
  }
  int drawArc(const Graphics::Arc& a) override {
    return Add("arc %g %g %g %g start %g sweep %g thickness %g cap %d", a.rect.x0, a.rect.y0,
               a.rect.x1, a.rect.y1, a.start, a.sweep, a.thickness, a.cap);
  }
  int drawPath(const GLPathData& p) override {
    // Writes the bounds from the path's header, so two paths with equal bounds give the same line.
    return Add("path %g %g %g %g", p.header->bounds[0], p.header->bounds[1], p.header->bounds[2],
               p.header->bounds[3]);
  }
  int drawLine(const Graphics::Line& l) override {
    return Add("line %g %g %g %g", l.x0, l.y0, l.x1, l.y1);
  }
  int drawTexture(const Graphics::TextureInfo& t) override {
    return Add("texture %g %g %g %g from %d %d %d %d", t.destination.x0, t.destination.y0,
               t.destination.x1, t.destination.y1, t.left, t.top, t.right, t.bottom);
  }
  int drawGlyph(float x, float y, uint16_t glyph) override {
    return Add("glyph %g %g %u", x, y, glyph);
  }
  int drawGlyph(float c, float s, float x, float y, uint16_t glyph) override {
    return Add("rglyph %.3f %.3f %.2f %.2f %u", c, s, x, y, glyph);
  }
  int drawParticleSystem(const GLParticleSystem&) override { return Add("particles"); }
  int createTexture(int width, int height, int rowBytes, int type, GfxTextureFormat, const void*,
                    int, uint32_t, uint8_t, Graphics::Asset* asset) override {
    // The count after the increment doubles as a number in the asset: the first texture gets 1.
    ++textures_alive;
    *asset = Graphics::Asset{0,
                             0,
                             GfxIdSkia,
                             static_cast<uint8_t>(type == 0 ? kGfxAssetTexture : kGfxAssetSurface),
                             static_cast<uint16_t>(textures_alive),
                             getWatermark()};
    return Add("create %d %d %d %d", width, height, rowBytes, type);
  }
  int deleteAsset(const Graphics::Asset& asset) override {
    // An empty asset is refused before the counter changes, and no line is written.
    if (asset.kind == kGfxAssetNone) return kPruliInvalid;
    --textures_alive;
    return Add("delete");
  }
  int copyTexture(const Graphics::Asset&, GfxTextureData* data) override {
    auto* bytes = static_cast<uint8_t*>(data->pixels);
    for (int row = 0; row < data->height; ++row) {
      for (int col = 0; col < data->width; ++col) {
        // Steps rows by rowBytes, so padding at the end of a row is left untouched, and takes four
        // bytes per pixel. The casts wrap: column 256 has red 0 again.
        uint8_t* p = bytes + row * data->rowBytes + col * 4;
        p[0] = static_cast<uint8_t>(col), p[1] = static_cast<uint8_t>(row), p[2] = 0x5A,
        p[3] = 0xFF;
      }
    }
    return 0;
  }
  bool isAssetValid(const Graphics::Asset& asset) override { return asset.kind != kGfxAssetNone; }
  bool isSupportedFormat(GfxTextureFormat) override { return supported_format; }
  int createParticleSystem(int capacity, const GfxRectI*, int, uint8_t,
                           Graphics::Asset* asset) override {
    *asset = Graphics::Asset{0, 0, GfxIdSkia, kGfxAssetParticleSystem, 1, getWatermark()};
    return Add("particle system %d", capacity);
  }
  int pushSurface(const Graphics::Asset&) override { return Add("push surface"); }
  int popSurface() override { return Add("pop surface"); }
  int setMask(const Graphics::Asset& asset) override { return Add("mask %d", asset.kind); }
  int setClip(const GfxRect& r) override { return Add("clip %g %g %g %g", r.x0, r.y0, r.x1, r.y1); }
  int getClip(GfxRect* r, int) override {
    *r = GfxRect{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
    return 0;
  }
  bool isClipped(const GfxRect&) override { return false; }
  int save() override {
    stack_.push_back(m_);
    return Add("save");
  }
  int restore() override {
    // A restore without a matching save fails, writes no line and leaves the matrix as it is.
    if (stack_.empty()) return kPruliInvalid;
    m_ = stack_.back();
    stack_.pop_back();
    return Add("restore");
  }
  int rotate(float degrees, float, float, float) override {
    float r = degrees * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
    // The other three arguments are ignored; the turn is about the origin. With 90 degrees c is
    // about 0 and s is 1, so the point (1, 0) moves to (0, 1).
    Concat(Affine{c, s, -s, c, 0, 0});
    return Add("rotate %g", degrees);
  }
  int translate(float x, float y, float) override {
    Concat(Affine{1, 0, 0, 1, x, y});
    return Add("translate %g %g", x, y);
  }
  int scale(float x, float y, float) override {
    Concat(Affine{x, 0, 0, y, 0, 0});
    return Add("scale %g %g", x, y);
  }
  int resetMatrix() override {
    m_ = Affine{};
    return Add("reset");
  }
  int getMatrix(GLMatrix*) override { return 0; }
  int setMatrix(const GLMatrix&) override { return 0; }
  int transform(Graphics::Vector4* v, int count) override {
    for (int i = 0; i < count; ++i) {
      // Both inputs are read before v[i].x is overwritten, since the new y needs the old x. The
      // offset is multiplied by w, so a vector with w 0 is turned and scaled but not moved.
      float x = v[i].x, y = v[i].y;
      v[i].x = m_.a * x + m_.c * y + m_.e * v[i].w;
      v[i].y = m_.b * x + m_.d * y + m_.f * v[i].w;
    }
    return 0;
  }
  int transformMatrix(float tx, float ty, float, float, float, float, float,
                      Graphics::Vector4*) override {
    // Only the offset reaches the matrix; the remaining arguments are ignored.
    Concat(Affine{1, 0, 0, 1, tx, ty});
    return Add("transform matrix %g %g", tx, ty);
  }
  gfxmath* getMath() override { return nullptr; }
  gfxfontmanager* createFonts(const GfxClientApi&, gfx_font_release_func, void*) override {
    return nullptr;
  }
  int drawNative(gfx_native_func callback, int kind, void* user) override {
    // Written before the callback runs, so lines the callback causes come after this one.
    Add("native %d", kind);
    return callback(this, kind, nullptr, user);
  }

 private:
  struct Affine {
    // The defaults are the identity. A point maps to x' = a*x + c*y + e and y' = b*x + d*y + f.
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  };
  void Concat(const Affine& n) {
    // The copy is needed because the fields of m_ are overwritten while they are still inputs. The
    // new step acts on points before the older ones: translate by 10, then scale by 2, takes x = 1
    // to 2 * 1 + 10 = 12.
    Affine o = m_;
    m_.a = o.a * n.a + o.c * n.b;
    m_.b = o.b * n.a + o.d * n.b;
    m_.c = o.a * n.c + o.c * n.d;
    m_.d = o.b * n.c + o.d * n.d;
    m_.e = o.a * n.e + o.c * n.f + o.e;
    m_.f = o.b * n.e + o.d * n.f + o.f;
  }
  static uint32_t Word(const GfxBrushSolid& s) {
    // Red is the lowest byte: r 0x11, g 0x22, b 0x33, a 0xFF is printed as ff332211.
    return static_cast<uint32_t>(s.r) | (static_cast<uint32_t>(s.g) << 8) |
           (static_cast<uint32_t>(s.b) << 16) | (static_cast<uint32_t>(s.a) << 24);
  }
  int Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off, not written past the buffer.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    calls.emplace_back(line);
    return 0;
  }

  Affine m_;
  std::vector<Affine> stack_;
};

}  // namespace canvas_testing
