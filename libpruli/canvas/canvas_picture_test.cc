// One 400x400 frame drawn through the canvas on the Skia engine over Mesa's
// software GL ES: every canvas shape, anchored areas, a gradient arc,
// right-to-left text, text on an arc and bitmap-font (emoji) glyphs. The
// frame is taken with save_graphics_image and compared with a checked-in
// PNG per channel within a tolerance (anti-aliased edges left out).
// VEK_UPDATE_REFERENCE=1 rewrites the reference.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "gl/gfx_path.h"
#include "gl/testing/everything_frame.h"
#include "gl/testing/gfx_test_client.h"
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "testing/fake_host.h"
#include "text/glyph_renderer.h"
#include "text/text_blob.h"
#include "vfs/vfs.h"

namespace {

// The path is a compile-time definition, CANVAS_PICTURE_REFERENCE, so the same file is read and,
// on request, rewritten.
constexpr char kReference[] = CANVAS_PICTURE_REFERENCE;
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 400;
constexpr int kTolerance = 8;
constexpr uint16_t kOutlineFont = 1, kAtlasFont = 2;

// A one-line layout of the given shapes, laid out `width` wide.
class Line {
 public:
  // Sums the advances so that the line width agrees with its shapes: the two emoji glyphs of 28
  // each give 56. Everything is laid out at size 28, which must match the size the outline font
  // had when Shapes() measured it.
  Line(const std::vector<textshape>& shapes, bool rtl) {
    float width = 0;
    for (const textshape& s : shapes) width += s.x_advance;
    // Eight-byte words keep the struct and its trailing array aligned. The division rounds down
    // and the extra word covers the remainder: 20 bytes take 20 / 8 + 1 = 3 words. resize()
    // zero-fills them, so fields not set here read as zero.
    text_.resize((sizeof(shapedtext) + shapes.size() * sizeof(textshape)) / 8 + 1);
    auto* text = reinterpret_cast<shapedtext*>(text_.data());
    text->shape_count = static_cast<uint32_t>(shapes.size());
    text->font_size = 28;
    for (size_t i = 0; i < shapes.size(); ++i) text->shapes[i] = shapes[i];
    layout_.resize((sizeof(shapedlayout) + sizeof(shapedline)) / 8 + 1);
    auto* layout = reinterpret_cast<shapedlayout*>(layout_.data());
    layout->font_size = 28;
    layout->baseline = 26;
    layout->font_descent = 7;
    layout->line_count = 1;
    layout->width = width;
    layout->lines[0] = shapedline{kLineEnd, static_cast<uint32_t>(rtl ? kTextDirectionRl : 84),
                                  0,        static_cast<uint32_t>(shapes.size()),
                                  width,    width,
                                  0,        0,
                                  0,        0};
    // Points into the heap blocks of text_ and layout_, so neither may be resized after this, and
    // a copied Line would go on pointing at the buffers of its source.
    value_ = textlayout{0, text, layout, 0, 0};
  }
  const textlayout* get() const { return &value_; }

 private:
  std::vector<uint64_t> text_, layout_;
  textlayout value_;
};

// What Draw() needs from the test body, since the callback has no argument for it. The pointers
// are borrowed: the fonts are deleted at the end of the test and the lines are its locals; just
// the path bytes belong to the Scene.
struct Scene {
  gfxfontmanager* fonts = nullptr;
  gfxfont* outline = nullptr;
  std::vector<uint8_t> path;
  Line* rtl = nullptr;
  Line* arc = nullptr;
  Line* emoji = nullptr;
};
// Draw() dereferences this without a check, so it has to be set before the first frame is drawn.
Scene* g_scene = nullptr;

CanvasLength L(float v, float percent = 0, uint32_t flags = 0) {
  return CanvasLength{v, percent, flags};
}
const CanvasLength kAbsent{0, 0, kCanvasLengthAbsent};

CanvasPaint Paint(uint32_t fill, uint32_t stroke = CANVAS_COLOR_NONE, float stroke_width = 0) {
  CanvasPaint p = canvas_inherited_paint();
  p.fill_color = fill;
  p.fill_opacity = CANVAS_FIXED_ONE;
  p.stroke_color = stroke;
  p.stroke_opacity = CANVAS_FIXED_ONE;
  p.stroke_width = L(stroke_width);
  p.cap = kCanvasButt;
  return p;
}

// One span for the whole text: a length of 100 exceeds every string here and next = -1 ends the
// chain.
CanvasTextSpan Span(uint32_t fill) {
  CanvasTextSpan s{};
  s.length = 100;
  s.next = -1;
  s.brightness = s.opacity = s.stroke_opacity = CANVAS_UNDEFINED_SHORT;
  // Span values have 8 fraction bits: canvas_span_fixed() multiplies by 256, so 0x100 becomes
  // 0x10000, which is one.
  s.fill_opacity = 0x100;
  s.fill_color = fill;
  s.stroke_color = static_cast<uint32_t>(CANVAS_UNDEFINED);
  // Bit 0 marks the stroke width as absent. Left clear with a width of 0, it would select the
  // outline-only painting of SpanToPaint(), because the stroke colour and opacity are undefined
  // too, and the text would lose its fill.
  s.stroke_flags = 1;
  return s;
}

// Leaves the new level current, so coordinates and percentages that follow refer to the area until
// the caller pops it.
void Area(void* canvas, float x, float y, float w, float h, int anchor) {
  push_canvas_context(canvas);
  set_canvas_area(canvas, L(x), L(y), L(w), L(h), kAbsent, kAbsent, CANVAS_UNDEFINED,
                  CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1, anchor);
}

// The results are ORed so that one failing element does not stop the others; a nonzero return says
// that something failed, not which error it was.
int Draw(gluecontext* ctx, int64_t) {
  void* canvas = glueGetCanvas(ctx);
  const int16_t any = CANVAS_UNDEFINED_SHORT;
  int r = begin_canvas_drawing(canvas);
  clear_canvas(canvas, 0xFFFFFFFFu);
  // Shapes (colour words 0x00BBGGRR).
  CanvasPaint blue = Paint(0xC06030u, 0x202020u, 3), red = Paint(0x2020E0u),
              green = Paint(0x30A030u);
  r |= draw_canvas_rect(canvas, any, any, L(10), L(10), L(80), L(50), kAbsent, kAbsent, &blue);
  r |= draw_canvas_rect(canvas, any, any, L(10, 0, kCanvasLengthRelative), L(10), L(80), L(50),
                        L(15), kAbsent, &red);
  r |= draw_canvas_circle(canvas, any, any, L(250), L(35), L(25), &green);
  CanvasPaint line = Paint(CANVAS_COLOR_NONE, 0x800080u, 6);
  line.cap = kCanvasUndefinedKeyword;  // round ends
  r |= draw_canvas_line(canvas, any, any, L(300), L(15), L(390), L(60), &line, 0);
  r |= draw_canvas_arc(canvas, any, any, L(20), L(80), L(80), L(80), L(12), kCanvasInside, L(0),
                       270, &blue);
  GLPathData path{};
  gfxPathFromData(g_scene->path.data(), g_scene->path.size(), &path);
  r |= draw_canvas_path(canvas, any, any, &path, &red);
  // Anchored areas: one centred on (200, 120), one hanging from the bottom
  // right of (390, 170), each filled whole.
  Area(canvas, 200, 120, 60, 40, kCanvasCenterMiddle);
  // The centred 60x40 area covers x 170 to 230 and y 100 to 140; 100 percent resolves against it
  // and not against the canvas.
  r |= draw_canvas_rect(canvas, any, any, L(0), L(0), L(0, 100), L(0, 100), kAbsent, kAbsent,
                        &green);
  pop_canvas_context(canvas);
  // The bottom right anchor puts this area at x 320 to 390 and y 140 to 170.
  Area(canvas, 390, 170, 70, 30, kCanvasBottomRight);
  r |= draw_canvas_rect(canvas, any, any, L(0), L(0), L(0, 100), L(0, 100), L(8), kAbsent, &blue);
  pop_canvas_context(canvas);
  // A gradient arc from red to blue.
  CanvasGradient gradient{kCanvasLinear,
                          {0x0000FFu, 0xFF0000u},
                          {CANVAS_FIXED_ONE, CANVAS_FIXED_ONE},
                          kAbsent,
                          kAbsent,
                          kAbsent,
                          kAbsent};
  r |= draw_canvas_gradient_arc(canvas, any, any, L(280), L(190), L(100), L(100), L(20),
                                kCanvasCenter, L(-90), 180, &blue, &gradient);
  // Text: right to left ending at x 380, on an arc, and emoji glyphs.
  CanvasTextSpan dark = Span(0x202020u), purple = Span(0x800080u);
  r |= draw_canvas_shaped_text(canvas, g_scene->fonts, any, any, L(380), L(300), kAbsent, kAbsent,
                               kAbsent, kAbsent, kAbsent, kCanvasUndefinedKeyword, CANVAS_UNDEFINED,
                               nullptr, kCanvasStart, kCanvasUndefinedKeyword, 1, &dark,
                               g_scene->rtl->get());
  r |= draw_canvas_shaped_text(canvas, g_scene->fonts, any, any, L(110), L(210), kAbsent, kAbsent,
                               kAbsent, L(70), L(-60), kCanvasUndefinedKeyword, CANVAS_UNDEFINED,
                               nullptr, kCanvasStart, kCanvasUndefinedKeyword, 1, &purple,
                               g_scene->arc->get());
  r |= draw_canvas_shaped_text(canvas, g_scene->fonts, any, any, L(20), L(340), kAbsent, kAbsent,
                               kAbsent, kAbsent, kAbsent, kCanvasUndefinedKeyword, CANVAS_UNDEFINED,
                               nullptr, kCanvasStart, kCanvasUndefinedKeyword, 1, &dark,
                               g_scene->emoji->get());
  r |= end_canvas_drawing(canvas);
  return r;
}

// Maps one byte to one glyph, without kerning or ligatures, so the input has to be ASCII. The
// advances depend on the size set on the font at the time of the call.
std::vector<textshape> Shapes(gfxfont* font, const char* text, uint16_t font_id) {
  std::vector<textshape> shapes;
  for (const char* p = text; *p != '\0'; ++p) {
    int glyph = font->mapChar(static_cast<uint8_t>(*p));
    GfxGlyphMetrics m{};
    font->getGlyphMetrics(static_cast<uint32_t>(glyph), &m);
    shapes.push_back(textshape{static_cast<uint8_t>(*p), static_cast<uint16_t>(glyph), font_id,
                               m.advance, 0, 0, 0, 0});
  }
  return shapes;
}

struct MemoryFile {
  std::vector<uint8_t> bytes;
};
// Returns the number of items, as fwrite does, not the number of bytes.
int MemoryWrite(vfs_file* file, const void* data, int size, int count) {
  auto* memory = static_cast<MemoryFile*>(file->native);
  const auto* p = static_cast<const uint8_t*>(data);
  memory->bytes.insert(memory->bytes.end(), p, p + static_cast<size_t>(size) * count);
  return count;
}

TEST(CanvasPictureTest, EveryCanvasDrawingMatchesTheReference) {
  pruli::testing::FakeHost host;
  skia_testing::EglContext egl{kSize, kSize};
  ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  gfx_testing::TestClient client;
  gluecontext* ctx = glueCreate(&host);
  ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
  glueSetWindowSize(ctx, kSize, kSize);
  ASSERT_EQ(glueSetDrawFunc(ctx, Draw), 0);
  void* gfx = glueCreateEngine(ctx, kSize, kSize);
  ASSERT_NE(gfx, nullptr);
  ASSERT_EQ(glueSetGfx(ctx, gfx), 0);
  void* graphics = create_graphics(ctx, kSize, kSize, 0, 0, 0);
  void* canvas = create_canvas(ctx, kSize, kSize, 0, 0, 0);
  ASSERT_EQ(glueSetGraphics(ctx, graphics), 0);
  ASSERT_EQ(glueSetCanvas(ctx, canvas), 0);

  Scene scene;
  scene.fonts = static_cast<gfxfontmanager*>(client.CreateFonts(GfxIdSkia));
  ASSERT_NE(scene.fonts, nullptr);
  scene.outline = scene.fonts->getFont(scene.fonts->loadFont(kOutlineFont, 0, kFont, 0));
  ASSERT_NE(scene.outline, nullptr);
  scene.outline->setFontSize(28);
  // A bitmap font of two coloured squares ('A' and the fallback glyph).
  void* math = client.CreateMath();
  const GfxTextureAtlasSlot slots[] = {{0, 0, 24, 24, 0, 22, 28, 'A'},
                                       {0, 0, 16, 16, 4, 16, 28, 0}};
  GfxTextureAtlas atlas{};
  ASSERT_EQ(
      gfxCreateAtlas(math, "emoji", GfxColorFormatRGBA32, GfxAlphaFormatPremult, 2, slots, &atlas),
      0);
  GfxTextureData image{};
  int count = 0;
  const uint32_t* codes = nullptr;
  const GfxTextureAtlasRect* rects = nullptr;
  int32_t* glyph_index = nullptr;
  ASSERT_EQ(gfxGetAtlasData(&atlas, &image, &count, &codes, &rects, &glyph_index), 0);
  // Red grows with x and blue with y, so a flipped or shifted glyph shows in the comparison: the
  // pixel at (10, 5) becomes 80, 160, 40, 255. Full alpha makes premultiplied and plain colour the
  // same.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = static_cast<uint8_t*>(image.pixels) + y * image.rowBytes + x * 4;
      p[0] = static_cast<uint8_t>(x * 8), p[1] = 0xA0, p[2] = static_cast<uint8_t>(y * 8),
      p[3] = 0xFF;
    }
  }
  gfxfont* emoji =
      scene.fonts->getFont(scene.fonts->loadAtlas(kAtlasFont, 0, atlas.block, atlas.size));
  ASSERT_NE(emoji, nullptr);
  GLPathSize size{};
  const char* svg = "M120 90 L190 90 L155 150 Z";
  // Serialising takes two calls: the first gives the size of the buffer that the second fills.
  ASSERT_EQ(gfxGetPathSize(math, svg, &size), 0);
  scene.path.resize(size.total);
  ASSERT_EQ(gfxSerializePath(math, svg, scene.path.data(), size, nullptr), 0);
  Line rtl(Shapes(scene.outline, "ABC", kOutlineFont), true);
  Line arc(Shapes(scene.outline, "arc text", kOutlineFont), false);
  // Glyph numbers follow the slots from 1: 'A' is the first. 'Z' has no slot and takes glyph 2,
  // the fallback.
  std::vector<textshape> glyphs = {{'A', 1, kAtlasFont, 28, 0, 0, 0, 0},
                                   {'Z', 2, kAtlasFont, 28, 0, 0, 0, 0}};
  Line emoji_line(glyphs, false);
  scene.rtl = &rtl;
  scene.arc = &arc;
  scene.emoji = &emoji_line;
  g_scene = &scene;

  MemoryFile png;
  vfs_filesystem fs{};
  fs.write = MemoryWrite;
  vfs_file file{ctx, &png, 0, 0, &fs};
  // Taking the image draws the frame through Draw(), so the scene has to be complete by now. The
  // encoded bytes arrive in png through MemoryWrite().
  EXPECT_EQ(save_graphics_image(graphics, &file, 0, 0, 0, 0), 0);
  std::string got_path = ::testing::TempDir() + "canvas_picture.png";
  FILE* out = std::fopen(got_path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(png.bytes.data(), 1, png.bytes.size(), out);
  std::fclose(out);
  // Updating does not skip the comparison: the new reference is read back below and equals the
  // frame just written.
  if (getenv("VEK_UPDATE_REFERENCE") != nullptr) {
    FILE* ref = std::fopen(kReference, "wb");
    ASSERT_NE(ref, nullptr);
    std::fwrite(png.bytes.data(), 1, png.bytes.size(), ref);
    std::fclose(ref);
  }
  std::vector<uint8_t> got, want;
  ASSERT_TRUE(gfx_testing::ReadFramePng(got_path, &got));
  ASSERT_TRUE(gfx_testing::ReadFramePng(kReference, &want)) << "no reference at " << kReference;
  int compared = 0;
  EXPECT_EQ(gfx_testing::CountFrameDifferences(got, want, kTolerance, &compared), 0)
      << "frame at " << got_path;
  // Because pixels at edges are left out, zero differences alone could mean that little was
  // compared; more than 80000 of the 160000 pixels must have been.
  EXPECT_GT(compared, kSize * kSize / 2);

  // Torn down in reverse order of use: canvas and graphics before the engine, fonts and atlas
  // before the math object, ctx last. The pointers in ctx are cleared so that glueDelete() finds
  // no deleted object.
  g_scene = nullptr;
  delete_canvas(canvas);
  glueSetCanvas(ctx, nullptr);
  delete_graphics(graphics);
  glueSetGraphics(ctx, nullptr);
  glueSetGfx(ctx, nullptr);
  gfxDeleteFonts(scene.fonts);
  gfxDeleteAtlas(math, &atlas);
  gfxDeleteMath(math);
  gfxDelete(gfx);
  EXPECT_EQ(glueDelete(ctx), 0);
}

}  // namespace
