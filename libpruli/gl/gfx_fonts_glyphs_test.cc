// Engine fonts and the font manager, glyph runs in batches of 64, and text
// bent onto a circle. Pixels are probed inside glyphs, away from their edges.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_skia.h"
#include "gl/gfx_fonts_skia.h"
#include "gl/sk_circular_text.h"
#include "gl/testing/gfx_test_client.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkSurface.h"
#include "include/ports/SkFontMgr_empty.h"
#include "text/glyph_renderer.h"

namespace {

// Each test that needs an outline face opens this path, so the machine running them must have it.
// The bold face is used once, as a different file offered under an id that is already loaded.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kFontBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kPi = 3.14159265358979f;

// Each test gets a fresh manager whose release callback counts into released. TearDown deletes the
// manager and then checks that nothing allocated through client is left, so a test that makes an
// atlas has to delete it itself.
class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cast is unchecked and relies on CreateFonts handing back a Skia manager for GfxIdSkia.
    fonts = static_cast<GfxFontManagerSkia*>(client.CreateFonts(GfxIdSkia, Release, &released));
    ASSERT_NE(fonts, nullptr);
  }
  void TearDown() override {
    gfxDeleteFonts(fonts);
    EXPECT_EQ(client.Outstanding(), 0u) << "FreeType memory goes back with the last manager";
  }
  // The user pointer is the address of released, given to CreateFonts in SetUp.
  static int Release(void*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
  }
  // An A8 atlas of three codes, the middle one 20x10 with advance 12.
  GfxTextureAtlas Atlas(const char* name) {
    GfxTextureAtlasSlot slots[3] = {
        {0, 0, 10, 10, 1, 9, 11, 'a'}, {0, 0, 20, 10, 2, 8, 12, 'b'}, {0, 0, 10, 10, 0, 7, 10, 'c'}};
    GfxTextureAtlas atlas{};
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(gfxCreateAtlas(fonts, name, GfxColorFormatA8, GfxAlphaFormatPremult, 3, slots, &atlas), 0);
    return atlas;
  }

  gfx_testing::TestClient client;
  GfxFontManagerSkia* fonts = nullptr;
  // The manager holds this address until TearDown, so the counter lives in the fixture and not in
  // a test body.
  int released = 0;
};

// Id 5 takes one outline slot and ids 100 to 118 take nineteen more, which makes twenty, so id 200
// is turned away while an atlas font still loads.
TEST_F(FontsTest, OneIdOneHandleAndTwentyOutlineSlots) {
  Graphics::Asset a = fonts->loadFont(5, 1, kFont, 0);
  ASSERT_EQ(a.kind, kGfxAssetFont);
  // The handle carries the font id as its generation; the mismatch further down is made by
  // changing this field.
  EXPECT_EQ(a.generation, 5u);
  EXPECT_EQ(a.engineId, GfxIdSkia);
  // A different file under the same id: the id alone decides, and the new path is not taken up.
  Graphics::Asset again = fonts->loadFont(5, 1, kFontBold, 0);
  EXPECT_TRUE(again == a) << "the second load returns the first handle";
  for (uint32_t id = 100; id < 119; ++id) ASSERT_NE(fonts->loadFont(id, 0, kFont, 0).kind, 0) << id;
  EXPECT_TRUE(fonts->isFull());
  Graphics::Asset extra = fonts->loadFont(200, 0, kFont, 0);
  EXPECT_EQ(extra.kind, 0);
  EXPECT_TRUE(gfx_testing::TestClient::Logged("Font id: 200 no free font slots available"));
  GfxTextureAtlas atlas = Atlas(nullptr);
  Graphics::Asset atlasFont = fonts->loadAtlas(300, 0, atlas.block, atlas.size);
  EXPECT_EQ(atlasFont.kind, kGfxAssetAtlasFont) << "atlas slots do not count";
  // A stale id is not the font's handle.
  Graphics::Asset wrong = a;
  wrong.generation = 6;
  EXPECT_EQ(fonts->deleteFont(wrong), 2);
  EXPECT_EQ(fonts->deleteFont(a), 0);
  // The count is 1 after two delete calls, so the refused one released nothing.
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(fonts->isFull());
  EXPECT_EQ(fonts->reset(), 0);
  // One release from deleteFont, then nineteen outline fonts and the atlas font from reset: 1 + 19
  // + 1 = 21.
  EXPECT_EQ(released, 21);
  gfxDeleteAtlas(fonts, &atlas);
}

TEST_F(FontsTest, OutlineFontMeasuresAndMaps) {
  gfxfont* font = fonts->getFont(fonts->loadFont(1, 0, kFont, 0));
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->isAtlas());
  EXPECT_TRUE(font->isScalable());
  ASSERT_EQ(font->setFontSize(32), 0);
  EXPECT_FLOAT_EQ(font->getFontSize(), 32);
  GfxFontMetrics m{};
  ASSERT_EQ(font->getFontMetrics(&m), 0);
  EXPECT_GT(m.ascender, 20);
  // Heights are signed from the baseline with up positive, so the descender is below zero.
  EXPECT_LT(m.descender, 0);
  int glyph = font->mapChar('H');
  EXPECT_GT(glyph, 0);
  GfxGlyphMetrics g{}, cached{};
  ASSERT_EQ(font->getGlyphMetrics(static_cast<uint32_t>(glyph), &g), 0);
  EXPECT_GT(g.advance, 15);
  EXPECT_NEAR(g.bearingY, 23.3, 1.5);  // cap height of the face at 32 px
  // Same glyph, size and axes as the call before, so GfxFontSkia answers from its glyph cache, and
  // the result must equal the measured one.
  ASSERT_EQ(font->getGlyphMetrics(static_cast<uint32_t>(glyph), &cached), 0);
  EXPECT_EQ(g.advance, cached.advance);
  int weight = 0;
  ASSERT_EQ(font->getOS2TableInfo(&weight), 0);
  EXPECT_EQ(weight, 400);
  // A face without variable axes refuses them.
  float d = -1, lo = -1, hi = -1;
  EXPECT_FALSE(font->isSupportedAxis(GfxFontAxisWeight));
  // 95 is the value of kPruliNotSupported.
  EXPECT_EQ(font->getAxisValues(GfxFontAxisWeight, &d, &lo, &hi), 95);
  // The outputs are written on refusal too: zeros replace the -1 each one started with.
  EXPECT_EQ(d + lo + hi, 0);
  EXPECT_EQ(font->setAxisValue(GfxFontAxisWeight, 900), 95);
  int found = 0;
  EXPECT_EQ(fonts->getFontWithUnicode('H', &found), font);
  EXPECT_EQ(found, glyph);
}

// Requests are clamped to the face's own range, and the test reads the result back from the
// typeface itself and not from the engine font's record.
TEST_F(FontsTest, AWeightAboveTheMaximumStoresTheMaximum) {
  // The test font's axes: weight 100..900 (default 400), width 50..200.
  gfxfont* font = fonts->getFont(fonts->loadFont(2, 0, GFX_TEST_VARIABLE_FONT, 0));
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(font->isSupportedAxis(GfxFontAxisWeight));
  float d = 0, lo = 0, hi = 0;
  ASSERT_EQ(font->getAxisValues(GfxFontAxisWeight, &d, &lo, &hi), 0);
  EXPECT_EQ(d, 400);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 900);
  ASSERT_EQ(font->setFontSize(20), 0);
  // One value above the range, one below it and one inside, which must pass through unchanged.
  const struct { float value, stored; } cases[] = {{1000, 900}, {50, 100}, {650, 650}};
  for (const auto& c : cases) {
    ASSERT_EQ(font->setAxisValue(GfxFontAxisWeight, c.value), 0);
    // setAxisValue only records the new weight. The typeface with that weight is cloned in
    // activateFont, so the position has to be read after this call.
    const SkFont& sk = static_cast<GfxFontSkia*>(font)->activateFont();
    SkFontArguments::VariationPosition::Coordinate coords[4];
    int n = sk.getTypeface()->getVariationDesignPosition(coords, 4);
    // At least one coordinate must have been filled in before coords[0] is read; the checks below
    // also expect weight to be the first axis.
    ASSERT_GE(n, 1);
    EXPECT_EQ(coords[0].axis, SkSetFourByteTag('w', 'g', 'h', 't'));
    EXPECT_EQ(coords[0].value, c.stored) << c.value;
  }
  EXPECT_EQ(font->setAxisValue(GfxFontAxisWidth, 120), 0);
  EXPECT_EQ(font->setAxisValue(8, 1), 95) << "an axis the engine does not know";
}

// After a failed load the id must not resolve to a handle.
TEST_F(FontsTest, BadBytesFailTheLoadAndLeaveTheSlotFree) {
  const char junk[] = "definitely not a font file";
  // sizeof counts the terminating zero, so 27 bytes are handed over.
  Graphics::Asset a = fonts->loadFont(9, 0, junk, sizeof junk, 0);
  EXPECT_EQ(a.kind, 0);
  EXPECT_TRUE(gfx_testing::TestClient::Logged("Font id: 9 load failed"));
  EXPECT_EQ(fonts->getHandleFromId(9).kind, 0);
  EXPECT_EQ(fonts->loadAtlas(10, 0, junk, sizeof junk).kind, 0);
}

// At size 16 the measures of 'b' are halved, from 20x10 with advance 12 to 10x5 with advance 6.
// That agrees with 16 against the height of 32 expected from getFontMetrics, which is not halved
// itself.
TEST_F(FontsTest, AtlasFontsScaleTheirRectanglesBySize) {
  GfxTextureAtlas atlas = Atlas("font");
  gfxfont* font = fonts->getFont(fonts->loadAtlas(3, 0, atlas.block, atlas.size));
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->isAtlas());
  EXPECT_TRUE(font->hasColor());
  ASSERT_EQ(font->setFontSize(16), 0);
  GfxGlyphMetrics g{};
  ASSERT_EQ(font->getGlyphMetrics('b', &g), 0);
  EXPECT_FLOAT_EQ(g.width, 10);
  EXPECT_FLOAT_EQ(g.height, 5);
  EXPECT_FLOAT_EQ(g.advance, 6);
  // In an atlas font the code is its own glyph number, and a code without a slot maps to 0.
  EXPECT_EQ(font->mapChar('c'), 'c');
  EXPECT_EQ(font->mapChar('z'), 0);
  GfxFontMetrics m{};
  ASSERT_EQ(font->getFontMetrics(&m), 0);
  EXPECT_EQ(m.descender, -7);
  EXPECT_EQ(m.height, 32);
  EXPECT_EQ(font->getOS2TableInfo(nullptr), 95);
  EXPECT_EQ(font->loadFont(kFont, 0), 95);
  gfxDeleteAtlas(fonts, &atlas);
}

// --- Glyph runs on the framebuffer ------------------------------------------

constexpr int kWidth = 120, kHeight = 80;

// Draws through a real engine into the EGL framebuffer and reads pixels back. Frame wraps a whole
// frame, Begin opens a glyph element inside it, and Green and Empty probe the result afterwards.
class GlyphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(egl.ok());
    engine = static_cast<GfxEngineSkia*>(client.CreateEngine(GfxIdSkia, kWidth, kHeight));
    fonts = static_cast<GfxFontManagerSkia*>(client.CreateFonts(GfxIdSkia));
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(fonts, nullptr);
    font = static_cast<GfxFontSkia*>(fonts->getFont(fonts->loadFont(1, 0, kFont, 0)));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->setFontSize(40), 0);
    block = static_cast<uint16_t>(font->mapChar(0x2588));  // full block
    // Glyph 0 is what a face gives for a character it lacks, so this confirms that the face has
    // the block.
    ASSERT_GT(block, 0);
  }
  void TearDown() override {
    // Both objects are deleted here because the egl member, and the context with it, is destroyed
    // only after TearDown.
    gfxDeleteFonts(fonts);
    gfxDelete(engine);
    EXPECT_EQ(client.Outstanding(), 0u);
  }
  using Draw = std::function<int(GfxEngineSkia*)>;
  // render takes a plain function and a user pointer, so the std::function travels as the pointer
  // and is unpacked here.
  static int Trampoline(gfxengine* e, void* user) {
    return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(e));
  }
  int Frame(Draw draw) {
    // full is a local that captures draw by reference, so the callback has to run before render
    // returns.
    Draw full = [&](GfxEngineSkia* e) {
      // Clearing to 0 gives Empty its expected value; a failed clear is returned and draw does not
      // run.
      int r = gfxClear(e, 0);
      return r != 0 ? r : draw(e);
    };
    int r = engine->render(Graphics::SystemSurfaceAsset(), Trampoline, &full);
    // The flush comes after a successful render and before any probe; a render error is returned
    // unchanged.
    return r != 0 ? r : engine->flush();
  }
  // In these tests mode 0 takes transforms, mode 1 positions and mode 2 glyphs on a circle, which
  // needs the warper.
  int Begin(GfxEngineSkia* e, int mode, GfxGlyphWarper* warper = nullptr) {
    gfxGetBrush(&brush, 0xFF00FF00u);  // green
    // Starts as true so that an element which is skipped, or a flag that is not written, shows up
    // as -1 and not as success.
    bool skip = true;
    int r = e->beginElement(Graphics::Properties{1, 1}, &brush, nullptr, font, mode, warper, 1, &skip);
    return r != 0 ? r : (skip ? -1 : 0);
  }
  // The pixel reads as red, green, blue, alpha from the top byte down, so opaque green is
  // 0x00FF00FF, while the brush colour has its alpha in the top byte.
  bool Green(int x, int y) { return egl.PixelFromTop(x, y) == 0x00FF00FFu; }
  bool Empty(int x, int y) { return egl.PixelFromTop(x, y) == 0u; }

  skia_testing::EglContext egl{kWidth, kHeight};
  gfx_testing::TestClient client;
  GfxEngineSkia* engine = nullptr;
  GfxFontManagerSkia* fonts = nullptr;
  GfxFontSkia* font = nullptr;
  // A member and not a local of Begin, since beginElement takes its address and the glyphs are
  // drawn after Begin has returned.
  GfxBrush brush{};
  uint16_t block = 0;
};

TEST_F(GlyphsTest, PositionedAndTransformedGlyphsAreDrawnWhenTheElementEnds) {
  ASSERT_EQ(Frame([&](GfxEngineSkia* e) {
              EXPECT_EQ(Begin(e, 1), 0);
              EXPECT_EQ(e->drawGlyph(10, 50, block), 0);
              EXPECT_EQ(e->drawGlyph(1, 0, 10, 50, block), 22) << "a transform in position mode";
              // The refused call left nothing in the batch and does not spoil the element, which
              // still ends with 0.
              EXPECT_EQ(e->getPendingGlyphs(), 1);
              EXPECT_EQ(e->endElement(), 0);
              EXPECT_EQ(e->getPendingGlyphs(), 0);
              EXPECT_EQ(Begin(e, 0), 0);
              // A quarter turn clockwise about the glyph's origin.
              EXPECT_EQ(e->drawGlyph(0, 1, 90, 20, block), 0);
              EXPECT_EQ(e->drawGlyph(60, 50, block), 22) << "a position in transform mode";
              return e->endElement();
            }),
            0);
  EXPECT_TRUE(Green(20, 35));
  EXPECT_TRUE(Empty(20, 70));
  // The rotated block: x' = 90 - y, y' = 20 + x, so right of x = 90.
  EXPECT_TRUE(Green(100, 30));
  // Undoing the map, (100, 30) is x = 10, y = -10 in the glyph, above its baseline and inside the
  // block, while (70, 30) is y = 20, below the block.
  EXPECT_TRUE(Empty(70, 30));
}

TEST_F(GlyphsTest, TheSixtyFifthGlyphFlushesTheFirstSixtyFour) {
  ASSERT_EQ(Frame([&](GfxEngineSkia* e) {
              EXPECT_EQ(Begin(e, 1), 0);
              // These lie off the framebuffer, so the probe at the end can only be coloured by the
              // sixty-fifth glyph.
              for (int i = 0; i < 64; ++i) EXPECT_EQ(e->drawGlyph(-100, -100, block), 0);
              EXPECT_EQ(e->getPendingGlyphs(), 64);
              EXPECT_EQ(e->drawGlyph(10, 50, block), 0);
              // The full batch goes out before the new glyph is stored, which leaves 1 pending and
              // not 0 or 65.
              EXPECT_EQ(e->getPendingGlyphs(), 1);
              return e->endElement();
            }),
            0);
  EXPECT_TRUE(Green(20, 35));
}

// A warper over a circle centred on the element's origin.
class Warper : public GfxGlyphWarper {
 public:
  // Zero accepts the run and any other answer refuses it; the test changes answer between its two
  // elements.
  int prepare() override { return answer; }
  float getRadius() override { return 200; }
  // With y pointing down, pi/2 is the lowest point of the circle.
  float getStartAngle() override { return kPi / 2; }
  float getOffset() override { return 0; }
  int answer = 0;
};

TEST_F(GlyphsTest, CircularGlyphsNeedAUsableWarper) {
  Warper warper;
  warper.answer = 1;
  ASSERT_EQ(Frame([&](GfxEngineSkia* e) {
              EXPECT_EQ(Begin(e, 2, &warper), 0);
              // The glyph is accepted even though the warper will refuse, and endElement reports 0
              // as well: a refused run is not an error.
              EXPECT_EQ(e->drawGlyph(0, 0, block), 0);
              EXPECT_EQ(e->endElement(), 0);
              EXPECT_EQ(e->getPendingGlyphs(), 0) << "the refused run is dropped with its element";
              warper.answer = 0;
              EXPECT_EQ(Begin(e, 2, &warper), 0);
              // Moves the centre to (60, -160). With radius 200 the lowest point is at -160 + 200
              // = 40, half way down the 80 pixel framebuffer.
              e->translate(60, -160, 0);
              EXPECT_EQ(e->drawGlyph(0, 0, block), 0);
              return e->endElement();
            }),
            0);
  // Placement 1 at the bottom of the circle (start angle pi/2): the baseline
  // runs through (60, 40) and the glyph's top lies outside, below it.
  EXPECT_TRUE(Green(50, 50)) << std::hex << egl.PixelFromTop(50, 50);
  // Growing angles run clockwise on screen, so from the lowest point the glyph extends to the left
  // of x = 60, which is why both probes use x = 50. This one lies about 15 pixels inside the
  // circle.
  EXPECT_TRUE(Empty(50, 25));
}

// --- The circle map --------------------------------------------------------

TEST(CircularTextTest, StartAngleAndRadiusFollowAlignmentAndPlacement) {
  float r = 0, start = 0;
  SkCircularText::Geometry(0, 100, -kPi / 2, 0, 1, 0, &r, &start);
  EXPECT_NEAR(start, 3 * kPi / 2, 1e-5) << "-pi/2 is used as 3pi/2";
  // Placement 1 adds the offset, 100 + 10 = 110. The text spans 50 / 110 = 0.455 radians, and half
  // of that is taken off the angle 1, giving about 0.773.
  SkCircularText::Geometry(50, 100, 1, SkCircularText::kMiddle, 1, 10, &r, &start);
  EXPECT_FLOAT_EQ(r, 110);
  EXPECT_NEAR(start, 1 - 50.0f / 110 / 2, 1e-5) << "centred on the start angle";
  // Placement 0 subtracts the offset, 100 - 10 = 90. Its angles fall along the text, so ending at
  // 1 means starting later, at 1 + 50 / 90 = 1.556.
  SkCircularText::Geometry(50, 100, 1, SkCircularText::kEnd, 0, 10, &r, &start);
  EXPECT_FLOAT_EQ(r, 90);
  EXPECT_NEAR(start, 1 + 50.0f / 90, 1e-5);
  // 7 is no known alignment, and the start angle falls back to 0 whatever angle was passed.
  SkCircularText::Geometry(50, 100, 1, 7, 0, 0, &r, &start);
  EXPECT_EQ(start, 0);
}

TEST(CircularTextTest, PlacementSetsDirectionAndSide) {
  // The same point goes through both placements: x = 10 shows the direction, and y = -5, five
  // units above the baseline, gives radius 105 outside and 95 inside.
  CircleWarper outside({0, 0}, 100, 0, 1), inside({0, 0}, 100, 0, 0);
  SkPoint a = outside.applyP({10, -5});
  EXPECT_GT(atan2f(a.fY, a.fX), 0) << "growing angle";
  EXPECT_NEAR(hypotf(a.fX, a.fY), 105, 1e-3) << "top outside";
  SkPoint b = inside.applyP({10, -5});
  EXPECT_LT(atan2f(b.fY, b.fX), 0) << "falling angle";
  EXPECT_NEAR(hypotf(b.fX, b.fY), 95, 1e-3) << "top inside";
}

int CountCubics(const SkPath& path) {
  int n = 0;
  // false stops the iterator from adding a closing line to open contours.
  SkPath::Iter it(path, false);
  SkPoint p[4];
  for (SkPath::Verb v = it.next(p); v != SkPath::kDone_Verb; v = it.next(p)) n += v == SkPath::kCubic_Verb;
  return n;
}

TEST(CircularTextTest, EdgesAreSplitOnlyAsFarAsNeeded) {
  // An edge of 2 on a radius of 1000 turns only 0.002 radians, so one cubic stays within the
  // tolerance.
  CircleWarper warper({0, 0}, 1000, 0, 1);
  SkPath shortEdge;
  shortEdge.moveTo(0, 0).lineTo(2, 0);
  SkPathBuilder builder;
  warper.apply(shortEdge, &builder, 0.5f);
  // detach leaves the builder empty, so it can take the next path.
  EXPECT_EQ(CountCubics(builder.detach()), 1);
  // Most of a turn in one edge: split, but never past 8 levels.
  CircleWarper small({0, 0}, 10, 0, 1);
  SkPath longEdge;
  // 60 units on a radius of 10 are 6 radians, just short of the full 6.28.
  longEdge.moveTo(0, 0).lineTo(60, 0);
  small.apply(longEdge, &builder, 0.5f);
  int n = CountCubics(builder.detach());
  EXPECT_GT(n, 1);
  EXPECT_LE(n, 256);
  SkPath deep;
  deep.moveTo(0, 0).lineTo(1e6f, 0);
  // The length and the tiny tolerance push every branch to the limit, and 8 levels of halving give
  // exactly 2^8 = 256 pieces.
  small.apply(deep, &builder, 1e-6f);
  EXPECT_EQ(CountCubics(builder.detach()), 256);
}

TEST(CircularTextTest, PositionQueriesStopAtTheFirstOutOfRange) {
  float advances[3] = {0, 50, 50.01f};
  float angles[3] = {-1, -1, -1};
  SkCircularText::getCircularTextPositions(50, advances, 3, angles, 3, 100, 0, 0, 1, 0);
  EXPECT_FLOAT_EQ(angles[0], 0);
  // 50 units along a radius of 100 are 0.5 radians; an advance equal to the total width is still
  // in range.
  EXPECT_NEAR(angles[1], 0.5f, 1e-5);
  EXPECT_EQ(angles[2], -1) << "just above the total width";
  float small[1] = {-1};
  // Room for one angle but three advances: the call writes nothing, not even the first angle.
  SkCircularText::getCircularTextPositions(50, advances, 3, small, 1, 100, 0, 0, 1, 0);
  EXPECT_EQ(small[0], -1);
}

// Draws a blob whose run carries its own rotation and scale, and expects the surface to stay
// blank. It needs neither engine nor GL, only a raster surface.
TEST(CircularTextTest, RSXformBlobsAreNotBent) {
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  ASSERT_TRUE(face);
  SkFont font(face, 40);
  SkTextBlobBuilder builder;
  const auto& run = builder.allocRunRSXform(font, 1);
  // The glyph and its transform must be filled in before make() closes the run.
  run.glyphs[0] = font.unicharToGlyph(0x2588);
  run.xforms()[0] = SkRSXform::Make(1, 0, 20, 20);
  sk_sp<SkTextBlob> blob = builder.make();
  sk_sp<SkSurface> s = SkSurfaces::Raster(SkImageInfo::Make(64, 64, kRGBA_8888_SkColorType, kPremul_SkAlphaType));
  SkPaint paint;
  SkCircularText::drawCircularText(s->getCanvas(), blob.get(), paint, {32, 32}, 20, 0, 0, 1, 0);
  uint8_t px[4];
  // Samples an 8 by 8 grid. A raster surface starts out zeroed, so any alpha would come from the
  // draw.
  for (int y = 0; y < 64; y += 8) {
    for (int x = 0; x < 64; x += 8) {
      ASSERT_TRUE(s->readPixels(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), px, 4, x, y));
      EXPECT_EQ(px[3], 0);
    }
  }
}

}  // namespace
