// The engine on the embedded renderer, drawn onto a canvas that records
// its calls: frames, element passes, shapes, the arc and gradient caches,
// serialized paths, the one texture, the matrix and the math object.
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_engine_lumet.h"
#include "gl/gfx_fonts_lumet.h"
#include "gl/testing/gfx_test_client.h"
#include "lumet/text_blob.h"

namespace {

// One recorded canvas call. The numbers in a take their meaning from name: edges for rect, centre
// and radius for circle, start and sweep for arc. A path leaves them zero and fills the three
// counts instead.
struct Call {
  std::string name;
  float a[4];
  float matrix[9];
  int contours, verbs, points;
  // Copied by value, but a shader in it stays a pointer into the engine's gradient cache, so it
  // can be read only while that cache entry is alive.
  lumet::SkPaint paint;
};

// Rasterises nothing: each draw override appends one Call, so tests compare the order and
// arguments of draws instead of pixels.
class RecordingCanvas : public lumet::SkCanvas {
 public:
  RecordingCanvas() : lumet::SkCanvas(lumet::SkImageInfo{100, 100, 4, 1}) {}
  void drawRect(const lumet::SkRect& r, const lumet::SkPaint& p) override {
    add("rect", r.fLeft, r.fTop, r.fRight, r.fBottom, p);
  }
  void drawPath(const lumet::SkPath& path, const lumet::SkPaint& p) override {
    add("path", 0, 0, 0, 0, p);
    // add has just appended this call, so back() is the path's own entry; reading it before add
    // would touch the previous call or an empty vector.
    calls.back().contours = path.countContours();
    calls.back().verbs = path.countVerbs();
    calls.back().points = path.countPoints();
  }
  void drawBitmap(const lumet::SkBitmap&, float x, float y, const lumet::SkPaint& p) override {
    add("bitmap", x, y, 0, 0, p);
  }
  void drawBitmapRect(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect& d, const lumet::SkPaint& p,
                      const lumet::SkSamplingOptions&) override {
    // Only the destination rectangle is kept; the source rectangle and the sampling are dropped,
    // so tests cannot check them through Calls.
    add("bitmaprect", d.fLeft, d.fTop, d.fRight, d.fBottom, p);
  }
  void drawBitmapRectWithTint(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect& d,
                              const lumet::SkPaint& p, lumet::RGBA_8888, const lumet::SkSamplingOptions&) override {
    add("bitmaptint", d.fLeft, d.fTop, d.fRight, d.fBottom, p);
  }
  void drawLine(float x0, float y0, float x1, float y1, const lumet::SkPaint& p) override {
    add("line", x0, y0, x1, y1, p);
  }
  void drawCircle(float cx, float cy, float r, const lumet::SkPaint& p) override { add("circle", cx, cy, r, 0, p); }
  void drawSimpleText(const void*, size_t, lumet::SkTextEncoding, float, float, const lumet::SkFont&,
                      const lumet::SkPaint& p) override {
    add("text", 0, 0, 0, 0, p);
  }
  void drawTextBlob(const lumet::SkTextBlob& blob, float, float, const lumet::SkPaint& p) override {
    const lumet::SkFont& font = lumet::SkTextBlobPriv::Font(blob);
    // Packs four facts into a: glyph count, 1 when the glyphs are placed by transform or 0 by
    // position, font size and glyph mode. The font tests read them back by index.
    add("blob", static_cast<float>(lumet::SkTextBlobPriv::NumGlyphIds(blob)),
        lumet::SkTextBlobPriv::UsesTransforms(blob) ? 1.0f : 0.0f, font.size(), font.glyphMode(), p);
  }
  void drawArcImpl(const lumet::SkRect&, float start, float sweep, bool, const lumet::SkPaint& p) override {
    add("arc", start, sweep, 0, 0, p);
  }

  void add(const char* name, float a, float b, float c, float d, const lumet::SkPaint& p) {
    Call call{name, {a, b, c, d}, {}, 0, 0, 0, p};
    // The matrix is copied at the time of the call because the canvas goes on changing it. It is
    // in row order, so elements 2 and 5 are the x and y translation.
    memcpy(call.matrix, matrix(), sizeof call.matrix);
    calls.push_back(call);
  }
  std::vector<Call> calls;
};

// A surface whose full clear lands in the same list as the draws. Clears of a rectangle and clip
// changes are swallowed, so they never alter the number of recorded calls.
class RecordingSurface : public lumet::SkSurface {
 public:
  lumet::SkCanvas* getCanvas() override { return &canvas; }
  void clear(lumet::RGBA_8888 color) override { canvas.add("clear", static_cast<float>(color & 0xFF), 0, 0, 0, {}); }
  void clear(const lumet::SkIRect&, lumet::RGBA_8888) override {}
  void setClipRect(const lumet::SkIRect*) override {}
  lumet::SkIRect getClipRect() const override { return {0, 0, 100, 100}; }
  lumet::SkGraphicsContext* graphicsContext() const override { return nullptr; }
  RecordingCanvas canvas;
};

// The surface the engine is given as its system surface. The fixture points it at its own member
// before creating the engine; a test may set it to null to play a client without a surface.
RecordingSurface* gSurface = nullptr;
void* SystemSurface(void*) { return gSurface; }

using Draw = std::function<int(GfxEngineLumet*)>;
// render takes a plain function and a user pointer, so the callable travels by address and must
// outlive the render call. The downcast holds because the fixture creates a Lumet engine.
int Trampoline(gfxengine* engine, void* user) {
  return (*static_cast<Draw*>(user))(static_cast<GfxEngineLumet*>(engine));
}

// The word holds RGBA bytes in little-endian order: 0xFF0000FF is opaque red and 0xFFFF0000 opaque
// blue. A solid brush at full opacity and brightness reaches the paint as the same word.
GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  gfxGetBrush(&brush, word);
  return brush;
}

class LumetEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSurface = &surface_;
    GfxClientApi api = client_.Api();
    api.system_surface = &SystemSurface;
    engine_ = static_cast<GfxEngineLumet*>(Graphics::Factory::createEngineLumet(api));
    ASSERT_NE(engine_, nullptr);
    engine_->setSize(100, 100);
  }
  void TearDown() override {
    // The class's own operator delete traps, so the engine has to go through gfxDeleteObject. It
    // must be gone before the count below, which then also covers the cache pages it took from the
    // client.
    gfxDeleteObject(engine_);
    EXPECT_EQ(client_.Outstanding(), 0u);
    gSurface = nullptr;
  }
  int Render(Draw draw) { return engine_->render(Graphics::SystemSurfaceAsset(), Trampoline, &draw); }
  // Renders one element with the brush and stroke around `draw`.
  int Element(const GfxBrush* brush, const GfxStroke* stroke, Draw draw) {
    return Render([&](GfxEngineLumet* e) {
      // Starts true so that an engine which never writes it is caught: the element then yields -1,
      // distinct from success and from the errno values the tests expect. Otherwise the draw's own
      // result is returned.
      bool skip = true;
      int rc = e->beginElement(Graphics::Properties{1, 1}, brush, stroke, nullptr, 1, nullptr, GfxPaintOrderFillFirst,
                               &skip);
      if (rc != 0 || skip) return rc != 0 ? rc : -1;
      rc = draw(e);
      e->endElement();
      return rc;
    });
  }
  // Calls pile up over all frames of a test, so a test that draws several times either clears the
  // list or counts the total.
  std::vector<Call>& Calls() { return surface_.canvas.calls; }

  gfx_testing::TestClient client_;
  RecordingSurface surface_;
  GfxEngineLumet* engine_ = nullptr;
};

TEST_F(LumetEngineTest, DrawsOnlyInsideItsOwnFrame) {
  GfxBrush red = Solid(0xFF0000FFu);
  bool skip = false;
  EXPECT_EQ(engine_->beginElement(Graphics::Properties{1, 1}, &red, nullptr, nullptr, 1, nullptr, 1, &skip), EINVAL);
  EXPECT_EQ(engine_->drawRect(GfxRect{0, 0, 10, 10}), EINVAL);
  EXPECT_EQ(engine_->save(), EINVAL);
  Draw nothing = [](GfxEngineLumet*) { return 0; };
  // A texture handle is no render target here: render accepts the system surface and refuses this
  // one with EINVAL.
  Graphics::Asset other{0, 0, GfxIdLumet, kGfxAssetTexture, 0, 1};
  EXPECT_EQ(engine_->render(other, Trampoline, &nothing), EINVAL);
  // Starts at -1 so that the EINVAL below also proves the callback ran. The inner render is
  // refused while the outer frame carries on and still returns 0.
  int nested = -1;
  EXPECT_EQ(Render([&](GfxEngineLumet* e) {
              nested = e->render(Graphics::SystemSurfaceAsset(), Trampoline, &nothing);
              return 0;
            }),
            0);
  EXPECT_EQ(nested, EINVAL);
  // Neither the refused operations nor the empty outer frame left a draw or a full clear, so
  // opening a frame does not clear the surface by itself.
  EXPECT_TRUE(Calls().empty());
  gSurface = nullptr;  // no system surface
  EXPECT_EQ(engine_->render(Graphics::SystemSurfaceAsset(), Trampoline, &nothing), EINVAL);
}

TEST_F(LumetEngineTest, ShapesAndTheirElementPasses) {
  GfxBrush red = Solid(0xFF0000FFu);
  GfxStroke stroke{1, 1, 4, Solid(0xFFFF0000u)};
  ASSERT_EQ(Element(&red, &stroke, [](GfxEngineLumet* e) { return e->drawOval(GfxRect{10, 10, 50, 30}); }), 0);
  ASSERT_EQ(Calls().size(), 2u);
  // A 40 x 20 oval is the circle of radius 10 at its centre, fill then stroke.
  for (const Call& c : Calls()) {
    EXPECT_EQ(c.name, "circle");
    EXPECT_FLOAT_EQ(c.a[0], 30);
    EXPECT_FLOAT_EQ(c.a[1], 20);
    EXPECT_FLOAT_EQ(c.a[2], 10);
  }
  // Element asks for fill first, so the red brush comes before the blue stroke; the order of the
  // two calls is part of the check.
  EXPECT_EQ(Calls()[0].paint.color, 0xFF0000FFu);
  EXPECT_EQ(Calls()[1].paint.color, 0xFFFF0000u);
  // Bit 5 of the paint flags marks a stroke. The arc test further down relies on the same bit
  // being clear when a stroke is drawn as a filled band.
  EXPECT_NE(Calls()[1].paint.flags & (1u << 5), 0u);
  EXPECT_FLOAT_EQ(Calls()[1].paint.strokeWidth, 4);
}

TEST_F(LumetEngineTest, ColoursFollowOpacityAndBrightness) {
  EXPECT_EQ(Graphics::Color::asByte(1.2f), 255);
  EXPECT_EQ(Graphics::Color::asByte(-0.1f), 0);
  // 0.5 times 255 is 127.5, which rounds up to 128; values outside 0..1 are clamped before they
  // can wrap in a byte.
  EXPECT_EQ(Graphics::Color::asByte(0.5f), 128);
  GfxBrush white = Solid(0xFFFFFFFFu);
  ASSERT_EQ(Render([&](GfxEngineLumet* e) {
              bool skip = true;
              e->beginElement(Graphics::Properties{0.5f, 0.5f}, &white, nullptr, nullptr, 1, nullptr, 1, &skip);
              int rc = e->drawRect(GfxRect{0, 0, 5, 5});
              e->endElement();
              return rc;
            }),
            0);
  ASSERT_EQ(Calls().size(), 1u);
  // Every byte of white is halved exactly once, from 0xFF to 0x80. If the colour were also
  // multiplied by the opacity, its channels would read 0x40.
  EXPECT_EQ(Calls()[0].paint.color, 0x80808080u);
}

TEST_F(LumetEngineTest, LineRectangleGrowsAcrossTheLineOnly) {
  // The width of 4 puts 2 units on either side of the line. The horizontal case keeps x at 0..20
  // and widens y from 10 to 8..12, while the slanted one grows by 2 on all four sides.
  GfxStroke stroke{1, 0, 4, Solid(0xFFFFFFFFu)};
  struct Case {
    Graphics::Line line;
    GfxRect rect;
  } cases[] = {
      {{0, 10, 20, 10}, {0, 8, 20, 12}},   // horizontal
      {{10, 0, 10, 20}, {8, 0, 12, 20}},   // vertical
      {{5, 5, 5, 5}, {3, 5, 7, 5}},        // a point: horizontally
      {{0, 0, 10, 10}, {-2, -2, 12, 12}},  // slanted
  };
  for (const Case& c : cases) {
    GfxRect got{};
    ASSERT_EQ(Element(nullptr, &stroke,
                      [&](GfxEngineLumet* e) {
                        int rc = e->drawLine(c.line);
                        // The rectangle is read while the element is still open, straight after
                        // the draw that set it.
                        got = e->drawClient().rect();
                        return rc;
                      }),
              0);
    EXPECT_FLOAT_EQ(got.x0, c.rect.x0);
    EXPECT_FLOAT_EQ(got.y0, c.rect.y0);
    EXPECT_FLOAT_EQ(got.x1, c.rect.x1);
    EXPECT_FLOAT_EQ(got.y1, c.rect.y1);
  }
}

TEST_F(LumetEngineTest, RotationTurnsOnlyAboutZ) {
  GLMatrix m{};
  ASSERT_EQ(Render([&](GfxEngineLumet* e) {
              e->rotate(30, 1, 0, 0);
              e->getMatrix(&m);
              // Checked between the two rotations, because the second one would hide a first that
              // had wrongly changed the matrix.
              EXPECT_TRUE(e->getMath()->isIdentity(&m));
              // A negative z axis reverses the turn, so 30 degrees about it reads back as -30.
              e->rotate(30, 0, 0, -1);
              return e->getMatrix(&m);
            }),
            0);
  EXPECT_EQ(m.layout, kGLMatrixLayoutLumet);
  EXPECT_NEAR(engine_->getMath()->getRotationZ(&m), -30, 1e-4);
}

TEST_F(LumetEngineTest, SavesNestThirtyTwoDeepAndUnbalancedFramesAreLogged) {
  int overflow = 0, underflow = 0;
  ASSERT_EQ(Render([&](GfxEngineLumet* e) {
              // At depth 0 there is nothing to pop: restore reports EINVAL and leaves the depth at
              // 0, so the loop below still gets all 32 levels.
              underflow = e->restore();
              for (int i = 0; i < 32; ++i) EXPECT_EQ(e->save(), 0);
              overflow = e->save();
              e->restore();
              return 0;
            }),
            0);
  EXPECT_EQ(overflow, EINVAL);
  EXPECT_EQ(underflow, EINVAL);
  EXPECT_TRUE(gfx_testing::TestClient::Logged("save stack overflow (32)"));
  EXPECT_TRUE(gfx_testing::TestClient::Logged("save stack underflow (0)"));
  // The refused 33rd save does not count: 32 saves less one restore leave 31. The frame still
  // returns 0, and its end brings the depth back to 0 for the next one.
  EXPECT_TRUE(gfx_testing::TestClient::Logged("State count: 31, should be 0"));
  EXPECT_EQ(engine_->getSaveDepth(), 0);
}

TEST_F(LumetEngineTest, OneTextureAtATime) {
  uint32_t pixels[4] = {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu};
  GfxTextureFormat rgba{GfxColorFormatRGBA32, GfxAlphaFormatDirect, GfxEncodingNone};
  Graphics::Asset first{}, second{}, surface{};
  // Two pixels of 4 bytes make the row length of 8. Creating the second texture below takes the
  // place of this one, so the first handle stops being valid.
  ASSERT_EQ(engine_->createTexture(2, 2, 8, GfxTextureTypePixels, rgba, pixels, -1, 0, 1, &first), 0);
  EXPECT_TRUE(engine_->isAssetValid(first));
  ASSERT_EQ(engine_->createTexture(2, 2, 8, GfxTextureTypePixels, rgba, pixels, -1, 0, 1, &second), 0);
  EXPECT_FALSE(engine_->isAssetValid(first));
  EXPECT_TRUE(engine_->isAssetValid(second));
  // A leftover value, so that the comparison below shows a refused createTexture resetting the
  // handle. The refusal leaves the current texture alone: it is still drawn further down.
  surface.kind = 9;
  EXPECT_EQ(engine_->createTexture(2, 2, 8, 1, rgba, pixels, -1, 0, 1, &surface), ENOTSUP);
  EXPECT_EQ(surface, Graphics::Asset{});
  // Assets that differ only in the generation are different assets.
  Graphics::Asset older = second;
  older.generation ^= 1;
  EXPECT_NE(older, second);
  EXPECT_FALSE(engine_->isAssetValid(older));
  ASSERT_EQ(Render([&](GfxEngineLumet* e) {
              Graphics::TextureInfo info{GfxRect{0, 0, 20, 20}, 0, 0, 2, 2, second};
              EXPECT_EQ(e->drawTexture(info), 0);
              info.asset = older;
              EXPECT_EQ(e->drawTexture(info), ENOENT);
              return 0;
            }),
            0);
  // The draw with the stale handle was refused before reaching the canvas, so only the valid one
  // is recorded.
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].name, "bitmaprect");
  EXPECT_EQ(engine_->pushSurface(second), ENOTSUP);
  EXPECT_EQ(engine_->setMask(second), ENOTSUP);
  EXPECT_EQ(engine_->beginRecording(1), ENOTSUP);
}

// A stored path: header and a stream of the given words.
struct StoredPath {
  GLPathHeader header{};
  std::vector<uint32_t> words;
  // The result points into this object's header and words, so the object must outlive the draw and
  // stay unchanged during it. The byte length is set here, after any words a test pushed by hand.
  GLPathData data() {
    header.kind = kGLPathKindFloatStream;
    header.length = static_cast<int16_t>(words.size() * 4);
    return GLPathData{&header, reinterpret_cast<const uint8_t*>(words.data())};
  }
  // Appends a raw command word and its floats as bit patterns, keeping the header in step.
  // Coordinates count single floats, not points, and command 1 also counts as a close.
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
};

TEST_F(LumetEngineTest, SerializedPaths) {
  GfxBrush red = Solid(0xFF0000FFu);
  // A well-formed stream: commands 2 and 4 take two floats, 8 takes six, 1 and 0 take none. That
  // makes 5 commands, 10 coordinates and 1 close in 15 words, or 60 bytes.
  StoredPath good;
  good.command(2, {0, 0});
  good.command(4, {10, 0});
  good.command(8, {10, 5, 5, 10, 0, 10});
  good.command(1, {});
  good.command(0, {});
  ASSERT_EQ(Element(&red, nullptr, [&](GfxEngineLumet* e) { return e->drawPath(good.data()); }), 0);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].name, "path");
  EXPECT_EQ(Calls()[0].contours, 1);
  Calls().clear();

  StoredPath trailing = good;
  // A command word with no coordinates behind it. It is pushed directly, so the byte length grows
  // but the header's command count does not.
  trailing.words.push_back(4);
  StoredPath shortCubic;
  shortCubic.command(2, {0, 0});
  shortCubic.words.push_back(8);
  shortCubic.words.push_back(0);
  StoredPath unknown;
  unknown.command(2, {0, 0});
  // The header counts agree with the stream here, so the refusal must come from the command number
  // itself.
  unknown.command(10, {1, 2, 3, 4, 5});
  StoredPath odd = good;
  // The header now promises 11 coordinates where the stream holds 10, which alone is enough to
  // refuse the path.
  odd.header.coordinates++;
  for (StoredPath* bad : {&trailing, &shortCubic, &unknown, &odd}) {
    EXPECT_EQ(Element(&red, nullptr, [&](GfxEngineLumet* e) { return e->drawPath(bad->data()); }), EINVAL);
  }
  // Each bad stream begins with valid commands, yet nothing was drawn: a path is refused as a
  // whole, not painted up to the error.
  EXPECT_TRUE(Calls().empty());
}

// --- Fonts and glyph batches ---------------------------------------------------

constexpr char kStaticFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The engine's font manager with the renderer tests' variable font (weight
// 100..900, 'A' 600 of 1000 units wide) loaded as font id 1.
class LumetFontsTest : public LumetEngineTest {
 protected:
  void SetUp() override {
    LumetEngineTest::SetUp();
    fonts_ = engine_->createFonts(client_.Api(), &Released, this);
    ASSERT_NE(fonts_, nullptr);
    ASSERT_TRUE(static_cast<GfxFontManagerLumet*>(fonts_)->isBound());
    variable_ = fonts_->loadFont(1, 0, LUMET_TEST_FONT, 0);
    ASSERT_NE(variable_.kind, 0);
    font_ = static_cast<GfxFontLumet*>(fonts_->getFont(variable_));
    ASSERT_NE(font_, nullptr);
    ASSERT_EQ(font_->setFontSize(10), 0);
  }
  void TearDown() override {
    // The fonts go before the base class deletes the engine and checks that no client memory is
    // outstanding, since that check includes theirs.
    gfxDeleteObject(fonts_);
    LumetEngineTest::TearDown();
  }
  static int Released(void*, void* user) {
    static_cast<LumetFontsTest*>(user)->released_++;
    return 0;
  }
  // One element of red glyphs 'A' in the glyph mode, `count` of them.
  int DrawGlyphs(gfxfont* font, int mode, int count, GfxGlyphWarper* warper = nullptr,
                 std::vector<int>* pending = nullptr) {
    GfxBrush red = Solid(0xFF0000FFu);
    // Without a font no character can be mapped, so an arbitrary glyph number stands in for it.
    int glyph = font != nullptr ? font->mapChar('A') : 1;
    return Render([&](GfxEngineLumet* e) {
      bool skip = true;
      e->beginElement(Graphics::Properties{1, 1}, &red, nullptr, font, mode, warper, GfxPaintOrderFillFirst, &skip);
      int rc = 0;
      for (int i = 0; i < count && rc == 0; ++i) {
        // A scaled cosine of 1 and sine of 0 leave the glyph upright, yet it still takes the
        // transform route. The step of 6 is the advance of 'A' at size 10.
        rc = mode == 0 ? e->drawGlyph(1, 0, static_cast<float>(i) * 6, 20, static_cast<uint16_t>(glyph))
                       : e->drawGlyph(static_cast<float>(i) * 6, 20, static_cast<uint16_t>(glyph));
        if (pending != nullptr) pending->push_back(e->drawClient().pendingGlyphs());
      }
      // Flushes the glyphs still waiting while the element and its paint are open. Its result is
      // returned when the draws succeeded, so a refusal that shows only at the flush still reaches
      // the test.
      int done = e->onDrawElementCompleted();
      e->endElement();
      return rc != 0 ? rc : done;
    });
  }
  std::vector<Call> Blobs() {
    std::vector<Call> blobs;
    for (const Call& call : Calls()) {
      if (call.name == "blob") blobs.push_back(call);
    }
    return blobs;
  }

  gfxfontmanager* fonts_ = nullptr;
  Graphics::Asset variable_{};
  GfxFontLumet* font_ = nullptr;
  int released_ = 0;
};

TEST_F(LumetFontsTest, HandlesSlotsAndDeletes) {
  EXPECT_EQ(variable_.engineId, GfxIdLumet);
  EXPECT_EQ(variable_.kind, kGfxAssetFont);
  // For a font handle the generation field carries the font id, here 1; the last check of this
  // test changes it to 99 and finds nothing.
  EXPECT_EQ(variable_.generation, 1u);
  // The same id again: the first handle, nothing loaded.
  EXPECT_TRUE(fonts_->loadFont(1, 0, kStaticFont, 0) == variable_);
  // Nineteen more fonts beside id 1 fill the table of 20 slots, so id 21 is the first to be turned
  // away.
  for (uint32_t id = 2; id <= 20; ++id) EXPECT_NE(fonts_->loadFont(id, 0, kStaticFont, 0).kind, 0) << id;
  EXPECT_TRUE(fonts_->isFull());
  EXPECT_EQ(fonts_->loadFont(21, 0, kStaticFont, 0).kind, 0);
  EXPECT_TRUE(gfx_testing::TestClient::Logged("Font id: 21 no free font slots available"));
  EXPECT_EQ(fonts_->loadFont(22, 0, "/nonexistent.ttf", 0).kind, 0);
  // A failed load leaves no slot taken; a deleted font frees its slot once.
  Graphics::Asset second = fonts_->getHandleFromId(2);
  EXPECT_EQ(fonts_->deleteFont(second), 0);
  EXPECT_EQ(released_, 1);
  // The second delete of the same handle finds nothing, and the release callback does not run
  // again.
  EXPECT_EQ(fonts_->deleteFont(second), ENOENT);
  EXPECT_EQ(released_, 1);
  EXPECT_FALSE(fonts_->isFull());
  // The same load as before, but now with a slot free, so it fails on the font file itself and
  // logs the other message. The slot it tried is given back.
  EXPECT_EQ(fonts_->loadFont(22, 0, "/nonexistent.ttf", 0).kind, 0);
  EXPECT_TRUE(gfx_testing::TestClient::Logged("Font id: 22 load failed"));
  EXPECT_FALSE(fonts_->isFull());
  // A handle that differs only in its font id finds nothing.
  Graphics::Asset other = variable_;
  other.generation = 99;
  EXPECT_EQ(fonts_->getFont(other), nullptr);
}

TEST_F(LumetFontsTest, OnlyTheWeightAxisOfAVariableFont) {
  float def = -1, lo = -1, hi = -1;
  EXPECT_TRUE(font_->isSupportedAxis(GfxFontAxisWeight));
  EXPECT_FALSE(font_->isSupportedAxis(GfxFontAxisWidth));
  EXPECT_EQ(font_->getAxisValues(GfxFontAxisWeight, &def, &lo, &hi), 0);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 900);
  EXPECT_EQ(font_->getAxisValues(GfxFontAxisWidth, &def, &lo, &hi), ENOTSUP);
  // lo and hi held 100 and 900 from the call before, so a sum of zero shows that the refused query
  // overwrote them.
  EXPECT_EQ(def + lo + hi, 0);
  // Rounded, then clamped to 0..65535 before the typeface's own range: a
  // value past 65535 never wraps to a light weight.
  struct {
    float value;
    int weight;
  } cases[] = {{250.4f, 250}, {70000, 900}, {65586, 900}, {-5, 100}, {650.6f, 651}};
  // 65586 is 65536 + 50: cut to 16 bits it would become 50 and end at the light limit of 100.
  // Clamped to 65535 first, it ends at 900.
  for (const auto& c : cases) {
    EXPECT_EQ(font_->setAxisValue(GfxFontAxisWeight, c.value), 0);
    EXPECT_EQ(font_->activateFont().weight(), c.weight) << c.value;
  }
  // Setting an axis the font does not offer succeeds and changes nothing, whereas asking for its
  // values reports ENOTSUP.
  EXPECT_EQ(font_->setAxisValue(GfxFontAxisWidth, 120), 0);
  EXPECT_EQ(font_->activateFont().width(), 100);

  auto* fixed = static_cast<GfxFontLumet*>(fonts_->getFont(fonts_->loadFont(2, 0, kStaticFont, 0)));
  ASSERT_NE(fixed, nullptr);
  def = lo = hi = -1;
  EXPECT_FALSE(fixed->isSupportedAxis(GfxFontAxisWeight));
  EXPECT_EQ(fixed->getAxisValues(GfxFontAxisWeight, &def, &lo, &hi), ENOTSUP);
  EXPECT_EQ(def, 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(fixed->setAxisValue(GfxFontAxisWeight, 700), 0);
}

TEST_F(LumetFontsTest, GlyphsAreOutlinesMeasuredThroughTheRenderer) {
  const lumet::SkFont& font = font_->activateFont();
  EXPECT_EQ(font.glyphMode(), lumet::SkFont::kGlyphModeOutline);
  EXPECT_EQ(font.edging(), lumet::SkFont::Edging::kAntiAlias);
  EXPECT_EQ(font.hinting(), 1);
  EXPECT_EQ(font.size(), 10);
  int glyph = font_->mapChar('A');
  EXPECT_GT(glyph, 0);
  EXPECT_EQ(font_->mapChar('Q'), 0);
  GfxGlyphMetrics m{};
  ASSERT_EQ(font_->getGlyphMetrics(static_cast<uint32_t>(glyph), &m), 0);
  // 600 of 1000 units at size 10 give an advance of 6.
  EXPECT_NEAR(m.advance, 6.0f, 0.01f);
  // One past the 16-bit glyph range. Cut to 16 bits it would name glyph 0; instead it is refused
  // and the metrics are zeroed.
  EXPECT_EQ(font_->getGlyphMetrics(0x10000, &m), ENOENT);
  EXPECT_EQ(m.advance, 0);
  EXPECT_EQ(font_->reset(), 0);
  EXPECT_TRUE(font_->isEmpty());
  EXPECT_EQ(font_->mapChar('A'), 0);
}

TEST_F(LumetFontsTest, GlyphBatchesOfSixtyFour) {
  std::vector<int> pending;
  ASSERT_EQ(DrawGlyphs(font_, 1, 65, nullptr, &pending), 0);
  // The 64th glyph fills the batch without sending it; the flush happens when the next glyph needs
  // room.
  EXPECT_EQ(pending[63], 64);
  EXPECT_EQ(pending[64], 1);  // the 65th glyph flushed the first 64
  std::vector<Call> blobs = Blobs();
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0].a[0], 64);
  EXPECT_EQ(blobs[1].a[0], 1);  // the rest at the element's end
  EXPECT_EQ(blobs[0].a[1], 0);  // placed by position
  EXPECT_EQ(blobs[0].a[2], 10);
  EXPECT_EQ(blobs[0].a[3], lumet::SkFont::kGlyphModeOutline);
  EXPECT_EQ(blobs[0].paint.color, 0xFF0000FFu);
  Calls().clear();
  ASSERT_EQ(DrawGlyphs(font_, 0, 3), 0);
  blobs = Blobs();
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].a[1], 1);  // by transform
}

// A warper whose prepare returns the chosen code, 0 for a usable circle or an errno value to make
// the layout fail; the geometry is fixed.
struct FixedWarper : GfxGlyphWarper {
  explicit FixedWarper(int prepared) : prepared(prepared) {}
  int prepare() override { return prepared; }
  float getRadius() override { return 40; }
  float getStartAngle() override { return 0; }
  float getOffset() override { return 0; }
  int prepared;
};

TEST_F(LumetFontsTest, TextThatCannotBeDrawnIsRefusedAndDropped) {
  // No font, or a warper that cannot lay the glyphs out on its circle.
  std::vector<int> pending;
  EXPECT_EQ(DrawGlyphs(nullptr, 1, 65, nullptr, &pending), EINVAL);
  // The loop stops at the first refusal, and by then nothing may be queued, or the rejected glyphs
  // would turn up in a later draw.
  EXPECT_EQ(pending.back(), 0);
  FixedWarper broken(EINVAL);
  EXPECT_EQ(DrawGlyphs(font_, 2, 2, &broken), EINVAL);
  EXPECT_EQ(DrawGlyphs(font_, 2, 2, nullptr), EINVAL);
  EXPECT_TRUE(Blobs().empty());
  // Around a circle the glyphs become filled outlines.
  FixedWarper circle(0);
  EXPECT_EQ(DrawGlyphs(font_, 2, 2, &circle), 0);
  EXPECT_TRUE(Blobs().empty());
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back().name, "path");
}

// --- Caches -------------------------------------------------------------------

TEST_F(LumetEngineTest, ArcsAreBuiltOncePerFrameAndReleasedWhenUnused) {
  GfxBrush red = Solid(0xFF0000FFu);
  Graphics::Arc arc{GfxRect{10, 10, 90, 90}, 0, 90, 8, 1};
  auto& fills = engine_->arcs().fills();
  ASSERT_EQ(Element(&red, nullptr,
                    [&](GfxEngineLumet* e) {
                      // The cache key holds the size, angles, thickness and cap but not the
                      // position, so both draws share one 80 by 80 outline and the canvas matrix
                      // moves it into place.
                      e->drawArc(arc);
                      int rc = e->drawArc(arc);
                      EXPECT_EQ(fills.usedCount(), 1);
                      return rc;
                    }),
            0);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].name, "path");
  EXPECT_EQ(Calls()[0].contours, 1);
  // Drawn at the rectangle's origin.
  EXPECT_FLOAT_EQ(Calls()[0].matrix[2], 10);
  EXPECT_FLOAT_EQ(Calls()[0].matrix[5], 10);
  EXPECT_EQ(fills.usedCount(), 1);  // used in that frame: kept
  // The frame before reset the entry's use counter to 0 and kept it. This one never raises the
  // counter, so its clean moves the entry to the free list.
  ASSERT_EQ(Render([](GfxEngineLumet*) { return 0; }), 0);
  EXPECT_EQ(fills.usedCount(), 0);  // a whole frame without it: released
}

TEST_F(LumetEngineTest, FullSweepsAndStrokesAsWideAsTheBand) {
  Graphics::PathData data{};
  // A full turn has no ends, so the band is two closed rings, outer and inner. The 400 degree
  // sweep below is treated as full as well, whatever its cap.
  ASSERT_TRUE(engine_->arcs().generateFilledArc(80, 80, 10, 33, 360, false, &data));
  EXPECT_EQ(data.contourCount, 2);
  ASSERT_TRUE(engine_->arcs().generateFilledArc(80, 80, 10, 0, 400, true, &data));
  EXPECT_EQ(data.contourCount, 2);

  // Width 0 (cached on its own) or width equal to the thickness: the
  // filled band.
  Graphics::PathData band{}, zero{};
  ASSERT_TRUE(engine_->arcs().generateFilledArc(60, 60, 8, 10, 100, false, &band));
  ASSERT_TRUE(engine_->arcs().generateStrokedArc(60, 60, 8, 10, 100, 0, false, &zero));
  EXPECT_EQ(engine_->arcs().strokes().usedCount(), 1);
  EXPECT_EQ(zero.contourCount, 1);
  EXPECT_EQ(zero.verbCount, band.verbCount);
  EXPECT_EQ(zero.pointCount, band.pointCount);
  // An empty brush adds no fill pass, so the one recorded call comes from the stroke.
  GfxBrush none{};
  GfxStroke stroke{1, 0, 8, Solid(0xFFFF0000u)};
  Graphics::Arc arc{GfxRect{0, 0, 60, 60}, 10, 100, 8, 0};
  ASSERT_EQ(Element(&none, &stroke, [&](GfxEngineLumet* e) { return e->drawArc(arc); }), 0);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].paint.flags & (1u << 5), 0u);  // filled
  EXPECT_EQ(Calls()[0].paint.color, 0xFFFF0000u);
  EXPECT_EQ(Calls()[0].verbs, band.verbCount);
  EXPECT_EQ(Calls()[0].points, band.pointCount);
  // A thinner stroke is the outline between two bands.
  ASSERT_TRUE(engine_->arcs().generateStrokedArc(60, 60, 8, 10, 100, 2, false, &data));
  EXPECT_EQ(data.contourCount, 2);
}

TEST_F(LumetEngineTest, ArcPagesGrowThenTheOldestIsOverwritten) {
  auto& fills = engine_->arcs().fills();
  Graphics::PathData data{};
  // Sweeps 10 to 25 fill the 16 entries inside the object; the next key needs a page from the
  // client. No frame runs in this test, so no clean frees an entry in between.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(engine_->arcs().generateFilledArc(50, 50, 5, 0, 10.0f + i, false, &data));
  EXPECT_EQ(fills.extraPages(), 0);
  ASSERT_TRUE(engine_->arcs().generateFilledArc(50, 50, 5, 0, 100, false, &data));
  EXPECT_EQ(fills.extraPages(), 1);
  for (int i = 17; i < 32; ++i) ASSERT_TRUE(engine_->arcs().generateFilledArc(50, 50, 5, 0, 10.0f + i, false, &data));
  // With both pages full, 16 + 1 + 15 = 32 entries, and no memory to be had, allocate falls back
  // to the tail of the used list, which is the oldest arc.
  client_.fail_alloc = true;
  ASSERT_TRUE(engine_->arcs().generateFilledArc(50, 50, 5, 0, 200, false, &data));
  EXPECT_EQ(fills.extraPages(), 1);
  EXPECT_EQ(fills.usedCount(), 32);
  // The first arc (sweep 10) gave its entry away.
  Graphics::ArcFill first{50, 50, 5, 0, 10, {0, 0}, 0};
  EXPECT_EQ(fills.find(first), nullptr);
  // Pages stop at eight: beyond them the oldest entries are reused.
  client_.fail_alloc = false;
  // 200 new keys are more than the 8 pages of 16 can hold, so the page limit is reached and the
  // count stays at 128.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(engine_->arcs().generateFilledArc(70, 70, 5, 0, 1.0f + i, false, &data));
  EXPECT_EQ(fills.extraPages(), Graphics::PreprocessedArc::FillStorage::kMaxExtraPages);
  EXPECT_EQ(fills.usedCount(), 16 * (1 + Graphics::PreprocessedArc::FillStorage::kMaxExtraPages));
  // Keys within 1e-5 share an entry.
  ASSERT_TRUE(engine_->arcs().generateFilledArc(50, 50, 5, 0, 2.5f, false, &data));
  const Graphics::PathData built = data;
  // Makes sure the two sweeps really are different floats, so that sharing an entry is due to the
  // tolerance and not to rounding.
  ASSERT_NE(2.5f + 5e-6f, 2.5f);
  ASSERT_TRUE(engine_->arcs().generateFilledArc(50, 50, 5, 0, 2.5f + 5e-6f, false, &data));
  EXPECT_EQ(data.points, built.points);
  Graphics::ArcFill apart{50, 50, 5, 0, 2.5f + 5e-5f, {0, 0}, 0};
  EXPECT_EQ(fills.find(apart), nullptr);
}

TEST_F(LumetEngineTest, GradientsAreCachedByTheirExactColoursAndPoints) {
  auto& shaders = engine_->shaders();
  lumet::SkShader* a = shaders.getLinearGradient({0, 0}, {10, 0}, 0xFF0000FFu, 0xFFFF0000u);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind(), lumet::kShaderLinear);
  EXPECT_EQ(shaders.getLinearGradient({0, 0}, {10, 0}, 0xFF0000FFu, 0xFFFF0000u), a);
  // A single bit of alpha makes another gradient: unlike the arc keys, gradient keys are compared
  // without a tolerance.
  EXPECT_NE(shaders.getLinearGradient({0, 0}, {10, 0}, 0xFE0000FFu, 0xFFFF0000u), a);
  lumet::SkShader* r = shaders.getRadialGradient({5, 5}, {8, 9}, 0xFF0000FFu, 0xFFFF0000u);
  ASSERT_NE(r, nullptr);
  lumet::SkShaderInfo info{};
  EXPECT_EQ(r->getInfo(&info), lumet::kShaderRadial);
  // The second point serves to set the radius: from (5,5) to (8,9) is the root of 9 + 16, which is
  // 5. The stored second point has x 5, not the 8 passed in.
  EXPECT_FLOAT_EQ(info.radius, 5);
  EXPECT_FLOAT_EQ(info.points[1].fX, 5);
  // A brush's gradient points are relative to the element's rectangle.
  GfxBrush linear{};
  linear.type = kGfxBrushLinearGradient;
  linear.gradient = GfxBrushGradient{0, 0, 20, 0, 255, 0, 0, 255, 0, 0, 255, 255};
  ASSERT_EQ(Element(&linear, nullptr, [](GfxEngineLumet* e) { return e->drawRect(GfxRect{30, 40, 50, 60}); }), 0);
  ASSERT_EQ(Calls().size(), 1u);
  ASSERT_NE(Calls()[0].paint.shader, nullptr);
  // Read after the frame has ended, which works because the frame used this gradient and so its
  // clean kept the entry.
  Calls()[0].paint.shader->getInfo(&info);
  EXPECT_FLOAT_EQ(info.points[0].fX, 30);
  EXPECT_FLOAT_EQ(info.points[1].fX, 50);
  EXPECT_FLOAT_EQ(info.points[1].fY, 40);
  // The first gradient, its variant with alpha 0xFE and the one made for the brush. Fetching the
  // first two outside a frame counted as use, so the clean after the draw kept them.
  EXPECT_EQ(shaders.linear().usedCount(), 3);
  ASSERT_EQ(Render([](GfxEngineLumet*) { return 0; }), 0);
  EXPECT_EQ(shaders.linear().usedCount(), 0);  // a frame without them releases them
}

TEST(LumetMathTest, RowOrderMatricesAndTheirAngle) {
  gfx_testing::TestClient client;
  GfxMathLumet math(client.Api());
  GLMatrix m{};
  ASSERT_EQ(math.setIdentityMatrix(&m), 0);
  EXPECT_TRUE(math.isIdentity(&m));
  // 135 and -90 are the telling cases: the sine alone would read 135 as 45, and the cosine alone
  // would lose the sign of -90.
  for (float degrees : {45.0f, 90.0f, -90.0f, 135.0f}) {
    math.setIdentityMatrix(&m);
    math.rotateMatrix(&m, degrees, 0, 0, 1);
    EXPECT_NEAR(math.getRotationZ(&m), degrees, 1e-3) << degrees;
  }
  math.setIdentityMatrix(&m);
  math.translateMatrix(&m, 10, 20, 0);
  // Later operations apply to the point first: (1,1) is scaled to (2,3) and then moved to (12,23).
  // The other order would give (22,63).
  math.scaleMatrix(&m, 2, 3, 1);
  Graphics::Vector2 v{1, 1};
  ASSERT_EQ(math.mapVectors(&m, &v, 1), 0);
  EXPECT_FLOAT_EQ(v.x, 12);
  EXPECT_FLOAT_EQ(v.y, 23);
  ASSERT_TRUE(math.invertMatrix(&m));
  math.mapVectors(&m, &v, 1);
  EXPECT_NEAR(v.x, 1, 1e-5);
  EXPECT_NEAR(v.y, 1, 1e-5);
  GLMatrix column{};
  // The layout field decides: a matrix tagged with another layout is refused instead of being read
  // in the wrong order.
  column.layout = kGLMatrixLayoutColumnMajor;
  EXPECT_EQ(math.mapVectors(&column, &v, 1), EINVAL);
}

}  // namespace
