// One watch-face scene (rings, gauges, gradients, round rectangles, a path,
// tick lines) drawn through the engine interface by the Skia engine and by
// the Lumet engine on the host's recording GPU kit. Both frames are written
// as PNG next to the test; they must agree within the tolerance below, and
// the Lumet frame must match its checked-in reference.
#include <cairo.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_lumet.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "picture_compare.h"

namespace {

constexpr int kSize = 240;
// Pixels whose largest channel difference between the engines exceeds
// kChannelTolerance: at most kDifferingShare of the frame (the two
// rasterisers anti-alias edges and place gradient stops differently).
constexpr int kChannelTolerance = 64;
constexpr double kDifferingShare = 0.03;

GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  gfxGetBrush(&brush, word);
  return brush;
}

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
  GLPathData data() {
    header.kind = kGLPathKindFloatStream;
    header.length = static_cast<int16_t>(words.size() * 4);
    return GLPathData{&header, reinterpret_cast<const uint8_t*>(words.data())};
  }
};

template <typename Shape>
int Element(gfxengine* e, const GfxBrush* brush, const GfxStroke* stroke, Shape shape) {
  bool skip = true;
  int rc = e->beginElement(Graphics::Properties{1, 1}, brush, stroke, nullptr, 1, nullptr, GfxPaintOrderFillFirst,
                           &skip);
  if (rc == 0 && !skip) rc = shape(e);
  e->endElement();
  return rc;
}

int WatchFace(gfxengine* e, void*) {
  int rc = gfxClear(e, 0xFF201810u);
  GfxBrush grey = Solid(0xFF505050u), blue = Solid(0xFFFF9020u), orange = Solid(0xFF2080FFu);
  GfxBrush none{};
  // The dial ring and two gauges.
  rc |= Element(e, &grey, nullptr, [](gfxengine* g) {
    return g->drawArc(Graphics::Arc{GfxRect{20, 20, 220, 220}, 0, 360, 12, 0});
  });
  rc |= Element(e, &blue, nullptr, [](gfxengine* g) {
    return g->drawArc(Graphics::Arc{GfxRect{20, 20, 220, 220}, -90, 250, 12, 1});
  });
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
      float a = static_cast<float>(i) * 3.14159265f / 6;
      r |= g->drawLine(Graphics::Line{120 + 84 * cosf(a), 120 + 84 * sinf(a), 120 + 96 * cosf(a),
                                      120 + 96 * sinf(a)});
    }
    return r;
  });
  // A gradient card with an outline, and a radial-gradient dot.
  GfxBrush card = Gradient(kGfxBrushLinearGradient, 0, 0, 0, 30, 0xFF804000u, 0xFFFFC060u);
  GfxStroke edge{1, 0, 2, Solid(0xFFFFFFFFu)};
  rc |= Element(e, &card, &edge, [](gfxengine* g) { return g->drawRoundRect(GfxRect{75, 150, 165, 180}, 8, 8); });
  GfxBrush dot = Gradient(kGfxBrushRadialGradient, 20, 20, 40, 20, 0xFFFFFFFFu, 0xFF0000C0u);
  rc |= Element(e, &dot, nullptr, [](gfxengine* g) { return g->drawOval(GfxRect{100, 70, 140, 110}); });
  rc |= Element(e, &orange, nullptr, [](gfxengine* g) { return g->drawRect(GfxRect{112, 20, 128, 34}); });
  // A hand as a stored path, turned about the centre.
  StoredPath hand;
  hand.command(2, {116, 120});
  hand.command(4, {120, 44});
  hand.command(4, {124, 120});
  hand.command(1, {});
  hand.command(0, {});
  GLPathData path = hand.data();
  rc |= e->save();
  rc |= e->translate(120, 120, 0);
  rc |= e->rotate(50, 0, 0, 1);
  rc |= e->translate(-120, -120, 0);
  rc |= Element(e, &orange, nullptr, [&](gfxengine* g) { return g->drawPath(path); });
  rc |= e->restore();
  return rc;
}

cairo_surface_t* ToCairo(const std::vector<uint8_t>& rgba) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  unsigned char* data = cairo_image_surface_get_data(out);
  int stride = cairo_image_surface_get_stride(out);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * kSize + x) * 4];
      uint32_t xrgb = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
      memcpy(data + y * stride + x * 4, &xrgb, 4);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

struct LumetFrame {
  alignas(8) uint32_t pixels[kSize * kSize] = {};
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext context{0};
  lumet::SkNemaSurface surface{&context, lumet::SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage, pixels};
};
LumetFrame* gFrame = nullptr;
void* LumetSurface(void*) { return &gFrame->surface; }

std::vector<uint8_t> DrawWithLumet(int frames) {
  auto frame = std::make_unique<LumetFrame>();
  gFrame = frame.get();
  gfx_testing::TestClient client;
  GfxClientApi api = client.Api();
  api.system_surface = &LumetSurface;
  gfxengine* engine = Graphics::Factory::createEngineLumet(api);
  engine->setSize(kSize, kSize);
  for (int i = 0; i < frames; ++i) {
    EXPECT_EQ(engine->render(Graphics::SystemSurfaceAsset(), WatchFace, nullptr), 0);
    EXPECT_TRUE(frame->context.submit(lumet::SkSubmitType::kSync).success);
  }
  gfxDeleteObject(engine);
  EXPECT_EQ(client.Outstanding(), 0u);
  gFrame = nullptr;
  std::vector<uint8_t> rgba(sizeof frame->pixels);
  memcpy(rgba.data(), frame->pixels, rgba.size());
  return rgba;
}

std::vector<uint8_t> DrawWithSkia() {
  skia_testing::EglContext egl(kSize, kSize);
  EXPECT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  if (!egl.ok()) return {};
  gfx_testing::TestClient client;
  auto* engine = static_cast<gfxengine*>(client.CreateEngine(GfxIdSkia, kSize, kSize));
  EXPECT_EQ(engine->render(Graphics::SystemSurfaceAsset(), WatchFace, nullptr), 0);
  engine->flush();
  std::vector<uint8_t> rgba = egl.FramebufferFromTop();
  gfxDelete(engine);
  return rgba;
}

void WritePng(cairo_surface_t* surface, const char* name) {
  std::string path = std::string(GFX_TEST_OUTPUT_DIR) + "/" + name;
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
}

TEST(LumetPictureTest, WatchFaceMatchesTheSkiaEngineAndItsReference) {
  std::vector<uint8_t> lumetFrame = DrawWithLumet(2);  // the second frame from warm caches
  std::vector<uint8_t> skiaFrame = DrawWithSkia();
  ASSERT_EQ(skiaFrame.size(), lumetFrame.size());
  cairo_surface_t* lumetPng = ToCairo(lumetFrame);
  cairo_surface_t* skiaPng = ToCairo(skiaFrame);
  WritePng(lumetPng, "watch_face_lumet.png");
  WritePng(skiaPng, "watch_face_skia.png");
  long differing = 0;
  for (size_t i = 0; i < lumetFrame.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, abs(lumetFrame[i + c] - skiaFrame[i + c]));
    differing += worst > kChannelTolerance;
  }
  EXPECT_LE(static_cast<double>(differing), kDifferingShare * kSize * kSize)
      << differing << " pixels differ by more than " << kChannelTolerance;
  lumet::CompareWithReference(lumetPng, "watch_face_lumet.png");
  cairo_surface_destroy(lumetPng);
  cairo_surface_destroy(skiaPng);
}

}  // namespace
