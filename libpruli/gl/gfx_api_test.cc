// The engine interface and its C API: engine choice, creation, colours,
// brushes, strokes, formats, handles, save depth and logging.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "log/log.h"

namespace {

using gfx_testing::TestClient;

// Names match exactly: "skia" gives 2 while "Skia" gives 8, the id that "none" also gives. Null,
// empty and "default" give 0, which leaves the choice to the selection functions.
TEST(EngineChoice, NamesAndSelection) {
  struct {
    const char* name;
    int id;
  } names[] = {{nullptr, 0}, {"", 0}, {"default", 0}, {"none", 8}, {"skia", 2}, {"Skia", 8}, {"lumet", 8}};
  for (const auto& n : names) EXPECT_EQ(gfxNameToId(n.name), n.id) << (n.name ? n.name : "null");

  // A configured id other than 0 wins, so {5, 2} renders with 5. With 0 configured the command
  // line decides, except that 0 and 8 there both end as 2. The last column is gfxSelectEngine: it
  // follows the render choice but turns 8 into 2, and 4 and 5 into 1, so {0, 4} gives 4 and 1.
  struct {
    int configured, commandLine, render, other;
  } choices[] = {
      {8, 0, 8, 2}, {0, 8, 2, 2}, {0, 0, 2, 2}, {8, 8, 8, 2}, {0, 4, 4, 1}, {5, 2, 5, 1}, {3, 0, 3, 3}, {0, 6, 6, 6},
  };
  for (const auto& c : choices) {
    EXPECT_EQ(gfxSelectRenderEngine(c.configured, c.commandLine), c.render) << c.configured << "," << c.commandLine;
    EXPECT_EQ(gfxSelectEngine(c.configured, c.commandLine), c.other) << c.configured << "," << c.commandLine;
  }
}

// Creation has three outcomes here: known but refused ids report 95 with a message and give null,
// other ids give null without a report, and 0 and 2 both give the Skia engine.
TEST(EngineCreation, OnlyTheSkiaEngineIsMadeHere) {
  TestClient client;
  struct {
    int id;
    const char* message;
  } refused[] = {{1, "Lumet is not supported"},
                 {3, "Skia Cpu is not supported"},
                 {4, "Lumet Skia simulator is not supported"},
                 {5, "Lumet CPU simulator is not supported"},
                 {6, "Null is not supported"}};
  for (const auto& r : refused) {
    // Cleared for each id, so that the 95 read below belongs to this attempt and not to the one
    // before.
    reset_error_code();
    EXPECT_EQ(client.CreateEngine(r.id, 10, 10), nullptr);
    EXPECT_EQ(get_error_code(), 95) << r.id;
    EXPECT_NE(std::string(get_error_string_pointer()).find(r.message), std::string::npos) << r.id;
  }
  // The loop above leaves 95 behind; without this reset the check for 0 below would fail.
  reset_error_code();
  EXPECT_EQ(client.CreateEngine(8, 10, 10), nullptr);
  EXPECT_EQ(client.CreateEngine(42, 10, 10), nullptr);
  EXPECT_EQ(get_error_code(), 0) << "other ids give null silently";

  // Id 0 is accepted as the default, but the engine made for it still answers 2 from gfxGetId,
  // never 0.
  for (int id : {0, 2}) {
    void* engine = client.CreateEngine(id, 320, 240);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(gfxGetId(engine), 2);
    EXPECT_STREQ(gfxGetName(engine), "skia");
    EXPECT_EQ(static_cast<gfxengine*>(engine)->getWidth(), 320);
    EXPECT_EQ(static_cast<gfxengine*>(engine)->getHeight(), 240);
    gfxDelete(engine);
  }
  // Two engines were made, so two object allocations are counted; the refused ids must not have
  // allocated an object. Nothing outstanding means gfxDelete gave every block back through the
  // client.
  EXPECT_EQ(client.AllocationsOfKind(kGfxMemoryObject), 2);
  EXPECT_EQ(client.Outstanding(), 0u);
  EXPECT_EQ(gfxGetId(nullptr), 8);
  EXPECT_STREQ(gfxGetName(nullptr), "none");
  gfxDelete(nullptr);

  // The client's allocator now fails, so gfxNewObject gets null and reports 12. This is a
  // different code from the 95 of a refused id.
  client.fail_alloc = true;
  reset_error_code();
  EXPECT_EQ(client.CreateEngine(2, 10, 10), nullptr);
  EXPECT_EQ(get_error_code(), 12);
}

// A release callback that counts its calls in the int behind user. It only compares the font with
// null and never reads through it, so any non-null pointer will do as a font.
int CountRelease(void* font, void* user) {
  ++*static_cast<int*>(user);
  return font != nullptr ? 0 : 22;
}

// Math objects accept more ids than engines do: 3 is refused as an engine but gives the same math
// object as 0 and 2, with id 2. For fonts, 7 is refused under the name "Null".
TEST(EngineCreation, MathAndFontManagers) {
  TestClient client;
  for (int id : {0, 2, 3}) {
    void* math = client.CreateMath(id);
    ASSERT_NE(math, nullptr);
    EXPECT_EQ(gfxGetMathId(math), 2);
    gfxDeleteMath(math);
  }
  reset_error_code();
  EXPECT_EQ(client.CreateMath(1), nullptr);
  EXPECT_NE(std::string(get_error_string_pointer()).find("Lumet is not supported"), std::string::npos);
  // There is no reset since the refusal of id 1, so the message must be replaced by the latest
  // report for this check to pass.
  EXPECT_EQ(client.CreateMath(6), nullptr);
  EXPECT_NE(std::string(get_error_string_pointer()).find("Null is not supported"), std::string::npos);
  reset_error_code();
  EXPECT_EQ(client.CreateMath(8), nullptr);
  EXPECT_EQ(get_error_code(), 0);

  int released = 0;
  void* fonts = client.CreateFonts(2, CountRelease, &released);
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(gfxGetFontManagerId(fonts), 2);
  auto* skia = static_cast<GfxFontManagerSkia*>(fonts);
  // Calls the stored callback directly, with the manager standing in as the font. This shows that
  // both the function and its user pointer were kept: released goes from 0 to 1.
  EXPECT_EQ(skia->getReleaseCallback()(skia, skia->getReleaseUser()), 0);
  EXPECT_EQ(released, 1);
  gfxDeleteFonts(fonts);
  EXPECT_EQ(client.CreateFonts(1), nullptr);
  EXPECT_NE(std::string(get_error_string_pointer()).find("Lumet is not supported"), std::string::npos);
  EXPECT_EQ(client.CreateFonts(7), nullptr);
  EXPECT_NE(std::string(get_error_string_pointer()).find("Null is not supported"), std::string::npos);
  EXPECT_EQ(gfxGetMathId(nullptr), 8);
  EXPECT_EQ(gfxGetFontManagerId(nullptr), 8);
  EXPECT_EQ(client.Outstanding(), 0u);
}

// The delete expression runs the destructor and then gfxengine's operator delete, which traps. The
// client is created inside the statement, so everything happens in the death test's child process.
TEST(EngineCreationDeathTest, DeletingAnEngineWithDeleteTraps) {
  EXPECT_DEATH(
      {
        TestClient client;
        auto* engine = static_cast<gfxengine*>(client.CreateEngine(2, 4, 4));
        delete engine;
      },
      "");
}

TEST(Handles, SixtyFourBitFormKeepsFourBitsOfEachSmallField) {
  // The small fields deliberately exceed four bits. Reserved 0x13 becomes 3, tag 0x25 becomes 5
  // and kind 0x31 becomes 1, so the high word is 3, 5, 2, 1, 1234 in hex digits. The record read
  // back therefore differs from the one packed.
  Graphics::Asset asset{0x13, 0x25, 2, 0x31, 0x1234, 0xCAFEF00Du};
  uint64_t handle = Graphics::Asset::MakeHandle(asset);
  EXPECT_EQ(handle, 0x3521'1234'CAFE'F00Dull);
  Graphics::Asset back = Graphics::Asset::FromHandle(handle);
  EXPECT_EQ(back.generation, 0xCAFEF00Du);
  EXPECT_EQ(back.index, 0x1234);
  EXPECT_EQ(back.kind, 1);
  EXPECT_EQ(back.engineId, 2);
  EXPECT_EQ(back.tag, 5);
  EXPECT_EQ(back.reserved, 3);

  TestClient client;
  void* engine = client.CreateEngine(2, 4, 4);
  Graphics::Asset noEngine{0, 0, 0, kGfxAssetTexture, 0, 0};
  EXPECT_FALSE(static_cast<gfxengine*>(engine)->isAssetValid(noEngine));
  // Deleting an asset the engine does not recognise counts as success, so callers need not check
  // validity first.
  EXPECT_EQ(gfxDeleteAsset(engine, Graphics::Asset::MakeHandle(noEngine)), 0);
  gfxDelete(engine);
}

// Builds the brush through the API from a 0xAABBGGRR word, so these tests also cover gfxGetBrush.
GfxBrush Solid(uint32_t word) {
  GfxBrush b;
  gfxGetBrush(&b, word);
  return b;
}

// The two stops have different colours, 1, 2, 3 and 4, 5, 6, so a returned colour word tells which
// stop it was read from.
GfxBrush Gradient(uint8_t a0, uint8_t a1) {
  GfxBrush b{};
  b.type = kGfxBrushLinearGradient;
  b.gradient = {0, 0, 10, 0, 1, 2, 3, a0, 4, 5, 6, a1};
  return b;
}

TEST(Colours, BrushesAndStrokes) {
  EXPECT_EQ(gfxColorFromABGR(0x11223344u), 0x11223344u);
  // The lowest byte is red: 0xFF0080FF has red 0xFF, green 0x80 (128 / 255, about 0.502) and blue
  // 0.
  Graphics::Color c = Graphics::Color::FromWord(0xFF0080FFu);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_NEAR(c.g, 128 / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(c.b, 0.0f);

  GfxBrush red = Solid(0xFF0000FFu), clear = Solid(0x000000FFu);
  EXPECT_EQ(red.solid.r, 0xFF);
  EXPECT_TRUE(gfxIsBrushDrawable(&red));
  EXPECT_FALSE(gfxIsBrushDrawable(&clear));
  EXPECT_FALSE(gfxIsBrushDrawable(nullptr));
  // One visible stop is enough to draw a gradient: alphas 0 and 9 are drawable, 0 and 0 are not.
  GfxBrush fading = Gradient(0, 9), invisible = Gradient(0, 0);
  EXPECT_TRUE(gfxIsBrushDrawable(&fading));
  EXPECT_FALSE(gfxIsBrushDrawable(&invisible));
  EXPECT_EQ(gfxGetBrushColor(&red), 0xFF0000FFu);
  EXPECT_EQ(gfxGetBrushColor(&fading), 0x09060504u) << "the colour of the second stop";
  EXPECT_EQ(gfxGetBrushColor(&clear), 0u);

  GfxStroke stroke{1, 1, 2.0f, Solid(0xFF00FF00u)};
  // Each undrawable stroke fails for one reason: thin has width 0, none has kind 0. Both carry an
  // opaque green brush, so the brush cannot be the cause.
  GfxStroke thin{1, 0, 0.0f, Solid(0xFF00FF00u)};
  GfxStroke none{0, 0, 2.0f, Solid(0xFF00FF00u)};
  EXPECT_TRUE(gfxIsStrokeDrawable(&stroke));
  EXPECT_FALSE(gfxIsStrokeDrawable(&thin));
  EXPECT_FALSE(gfxIsStrokeDrawable(&none));
  EXPECT_FALSE(gfxIsStrokeDrawable(nullptr));
  EXPECT_EQ(gfxGetStrokeColor(&stroke), 0xFF00FF00u);
  EXPECT_EQ(gfxGetStrokeColor(&thin), 0u);

  // gfxGetColor tries the brush, then the stroke, and falls back to opaque black.
  // gfxGetSingleColor tries the preferred one first (1 the brush, 0 the stroke), then the other,
  // and falls back to 0 instead of black.
  EXPECT_EQ(gfxGetColor(&red, &stroke), 0xFF0000FFu);
  EXPECT_EQ(gfxGetColor(&clear, &stroke), 0xFF00FF00u);
  EXPECT_EQ(gfxGetColor(&clear, &thin), 0xFF000000u);
  EXPECT_EQ(gfxGetSingleColor(&red, &stroke, 1), 0xFF0000FFu);
  EXPECT_EQ(gfxGetSingleColor(&red, &stroke, 0), 0xFF00FF00u);
  EXPECT_EQ(gfxGetSingleColor(&red, &thin, 0), 0xFF0000FFu);
  EXPECT_EQ(gfxGetSingleColor(&clear, &thin, 1), 0u);
}

TEST(Formats, PrintedTextureFormats) {
  EXPECT_STREQ(gfxPrintTextureFormat(2, 2, 1), "RGBA32,Premult,None");
  // The space after "Direct" is part of the printed name; callers that compare or split the text
  // must expect it.
  EXPECT_STREQ(gfxPrintTextureFormat(1, 1, 2), "A8,Direct ,RLE");
  EXPECT_STREQ(gfxPrintTextureFormat(8, 0, 0), "RGB888,Unknown,Unknown");
  pruli::testing::FakeHost host;
  // Each tuple spoils one field: one past the highest accepted value (8 for colour, 2 for alpha
  // and encoding) or below zero. Each must be refused with null and 22.
  for (auto f : {std::make_tuple(9, 0, 0), std::make_tuple(0, 3, 0), std::make_tuple(0, 0, 3),
                 std::make_tuple(-1, 0, 0), std::make_tuple(0, -1, 0)}) {
    reset_error_code();
    EXPECT_EQ(gfxPrintTextureFormat(std::get<0>(f), std::get<1>(f), std::get<2>(f)), nullptr);
    EXPECT_EQ(get_error_code(), 22);
  }
}

TEST(Areas, ValidityAndStrictOverlap) {
  // An area of zero size is valid, one whose right edge lies left of its left edge is not. The
  // area named touching shares only the edge x = 10 with a, which does not count as overlap.
  GfxRect a{0, 0, 10, 10}, point{5, 5, 5, 5}, flipped{5, 0, 4, 10}, touching{10, 0, 20, 10}, inside{2, 2, 3, 3};
  EXPECT_TRUE(gfxIsAreaValid(&a));
  EXPECT_TRUE(gfxIsAreaValid(&point));
  EXPECT_FALSE(gfxIsAreaValid(&flipped));
  EXPECT_FALSE(gfxIsAreaValid(nullptr));
  EXPECT_FALSE(gfxAreaIntersect(&a, &touching));
  EXPECT_TRUE(gfxAreaIntersect(&a, &inside));
  EXPECT_TRUE(gfxAreaIntersect(&inside, &a));
}

// An engine whose size changes are counted.
class CountingEngine : public GfxEngineSkiaGpu {
 public:
  using GfxEngineSkiaGpu::GfxEngineSkiaGpu;
  // Counts, then passes the call on, so the Skia engine still does its own work for a new size.
  void onSizeChanged() override {
    ++changes;
    GfxEngineSkiaGpu::onSizeChanged();
  }
  int changes = 0;
};

// A new engine is 0 by 0, so the first setSize counts as a change and the identical second one
// does not. Changing the height alone is enough. The engine is a local object, so it is destroyed
// without the operator delete that traps.
TEST(Engine, SizeChangesOnlyWhenTheSizeDoes) {
  TestClient client;
  CountingEngine engine(client.Api());
  engine.setSize(100, 50);
  engine.setSize(100, 50);
  EXPECT_EQ(engine.changes, 1);
  engine.setSize(100, 51);
  EXPECT_EQ(engine.changes, 2);
}

TEST(Engine, LogLinesAreTaggedAndLongOnesTruncated) {
  TestClient client;
  CountingEngine engine(client.Api());
  engine.formatLog(1, "hello %d", 7);
  // formatLog has a 256-byte buffer, so 255 of the 300 characters survive. The truncation note
  // goes to the info logger even though the line itself was an error.
  engine.formatLog(0, "%s", std::string(300, 'x').c_str());
  auto& lines = TestClient::Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "info: gfx: hello 7");
  EXPECT_EQ(lines[1].size(), std::string("error: gfx: ").size() + 255);
  EXPECT_EQ(lines[2], "info: gfx: (truncated)");
  GfxClientApi silent = client.Api();
  // With both loggers null the line is dropped, and the count of lines stays at 3.
  silent.info = silent.error = nullptr;
  CountingEngine quiet(silent);
  quiet.formatLog(1, "nothing");
  EXPECT_EQ(lines.size(), 3u);
}

// Execute: a canvas without pixels that keeps matrix and save state.
struct ExecuteProbe {
  // Filled in by Probe and checked after gfxExecute returns. saves and restores count the calls
  // that succeeded; overflow and underflow hold the result of the one call too many.
  int saves = 0;
  int overflow = 0;
  int restores = 0;
  int underflow = 0;
  GLMatrix matrix{};
  Graphics::Vector4 corrected{};
  GfxRect clip{};
  int nested = 0;
};

int Probe(gfxengine* engine, void* user) {
  auto* p = static_cast<ExecuteProbe*>(user);
  // 33 is gfxengine::kMaxSaveDepth, so the next save must fail. The 33 restores then bring the
  // depth back to 0, where one more must fail too.
  for (int i = 0; i < 33; ++i) p->saves += engine->save() == 0;
  p->overflow = engine->save();
  for (int i = 0; i < 33; ++i) p->restores += engine->restore() == 0;
  p->underflow = engine->restore();
  engine->translate(10, 20, 99);
  p->corrected = {1, 0, 0, 1};
  // Turns the current matrix by 90 degrees about (0, 0) and maps the vector as well: (1, 0)
  // becomes (0, 1). The earlier translation by (10, 20) does not show in the vector.
  engine->transformMatrix(0, 0, 90, 1, 1, 0, 0, &p->corrected);
  gfxGetMatrix(engine, &p->matrix);
  engine->getClip(&p->clip, 0);
  p->nested = gfxExecute(engine, nullptr, nullptr);
  engine->save();  // left open: logged at the end
  // gfxExecute hands the callback's result back to its caller, so 42 proves that this function ran
  // to its end.
  return 42;
}

TEST(Engine, ExecuteKeepsMatrixAndSaveStateWithoutPixels) {
  TestClient client;
  void* engine = client.CreateEngine(2, 64, 32);
  ExecuteProbe probe;
  EXPECT_EQ(gfxExecute(engine, Probe, &probe), 42);
  EXPECT_EQ(probe.saves, 33);
  EXPECT_EQ(probe.overflow, 22);
  EXPECT_TRUE(TestClient::Logged("save stack overflow (33)"));
  EXPECT_EQ(probe.restores, 33);
  EXPECT_EQ(probe.underflow, 22);
  EXPECT_TRUE(TestClient::Logged("save stack underflow (0)"));
  EXPECT_EQ(probe.matrix.layout, 3);
  // translate (10, 20), then a quarter turn: x maps to y.
  EXPECT_NEAR(probe.matrix.m[12], 10, 1e-5);
  // Elements 12 and 13 hold the translation, and element 1 is the y that a unit x maps to.
  EXPECT_NEAR(probe.matrix.m[13], 20, 1e-5);
  EXPECT_NEAR(probe.matrix.m[1], 1, 1e-6);
  EXPECT_NEAR(probe.corrected.x, 0, 1e-6);
  EXPECT_NEAR(probe.corrected.y, 1, 1e-6);
  // The clip is still the full 64 by 32 although the matrix was moved and turned.
  EXPECT_EQ(probe.clip.x1, 64);
  EXPECT_EQ(probe.clip.y1, 32);
  EXPECT_EQ(probe.nested, 22) << "execute does not nest";
  EXPECT_TRUE(TestClient::Logged("State count: 1, should be 0"));
  // The next run starts as the first did: the turn and the open save of the
  // one before are gone.
  GLMatrix next{};
  EXPECT_EQ(gfxExecute(
                engine,
                [](gfxengine* e, void* user) {
                  gfxGetMatrix(e, static_cast<GLMatrix*>(user));
                  return 7;
                },
                &next),
            7);
  EXPECT_NEAR(next.m[0], 1, 1e-6);
  EXPECT_NEAR(next.m[1], 0, 1e-6);
  EXPECT_NEAR(next.m[12], 0, 1e-6);
  EXPECT_NEAR(next.m[13], 0, 1e-6);
  // Outside a cycle there is no canvas.
  auto* e = static_cast<gfxengine*>(engine);
  // The base save() checks only the depth; this failure comes from having no canvas outside a
  // cycle.
  EXPECT_EQ(e->save(), 22);
  GfxRect clip;
  EXPECT_EQ(e->getClip(&clip, 0), 22);
  EXPECT_TRUE(e->isClipped(clip));
  EXPECT_EQ(gfxClear(engine, 0xFF0000FFu), 22) << "clear outside a frame";
  gfxDelete(engine);
  EXPECT_EQ(client.Outstanding(), 0u);
}

// Each call that needs a GL context must fail with 22 or null and leave the engine in a state that
// gfxDelete can still take apart.
TEST(Engine, WithoutACurrentGLContextThereIsNoFrame) {
  TestClient client;
  auto* engine = static_cast<GfxEngineSkiaGpu*>(client.CreateEngine(2, 64, 32));
  EXPECT_EQ(engine->flush(), 22) << "flush before the first activation";
  EXPECT_EQ(engine->initializeFB(), 22);
  EXPECT_EQ(engine->getSystemSkSurface(), nullptr);
  reset_error_code();
  EXPECT_EQ(engine->render(Graphics::SystemSurfaceAsset(), nullptr, nullptr), 22);
  // The failed render must not leave a half-made context behind.
  EXPECT_EQ(engine->getGrContext(), nullptr);
  gfxDelete(engine);
}

}  // namespace
