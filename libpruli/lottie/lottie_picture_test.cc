// Frames of small documents drawn through the wrapped canvas onto a raster
// surface: the pixels each shape covers are counted against its geometry,
// and every frame is written as a PNG beside the test for a look.
#include <cairo.h>
#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_test_util.h"
#include "lumet/canvas.h"

namespace lottie {
namespace {

using testing::Doc;

struct Picture {
  int w, h;
  std::vector<uint8_t> rgba;
  // Pixels whose colour is within 40 of (r, g, b) with alpha above 128.
  int Count(int r, int g, int b) const {
    int n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      n += abs(rgba[i] - r) < 40 && abs(rgba[i + 1] - g) < 40 && abs(rgba[i + 2] - b) < 40 &&
           rgba[i + 3] > 128;
    }
    return n;
  }
  // Mean x of the pixels of that colour.
  float CentreX(int r, int g, int b) const {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      if (abs(rgba[i] - r) < 40 && abs(rgba[i + 1] - g) < 40 && abs(rgba[i + 2] - b) < 40 &&
          rgba[i + 3] > 128) {
        sum += static_cast<double>((i / 4) % static_cast<size_t>(w));
        ++n;
      }
    }
    return n > 0 ? static_cast<float>(sum / n) : -1;
  }
  void Write(const std::string& name) const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    uint8_t* out = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &rgba[static_cast<size_t>((y * w + x) * 4)];
        uint8_t* q = out + y * stride + x * 4;
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = p[3];
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, (std::string(LOTTIE_PICTURE_DIR) + "/" + name).c_str());
    cairo_surface_destroy(s);
  }
};

Picture Render(const Doc& d, float time, int w = 100, int h = 100) {
  sk_sp<SkSurface> surface =
      SkSurfaces::Raster(::SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kPremul_SkAlphaType));
  lumet::SkWrappedCanvas canvas(surface->getCanvas());
  {
    CanvasRenderer renderer(d.buffer.get(), d.size, &canvas, static_cast<float>(w),
                            static_cast<float>(h));
    renderer.set_time(time);
    EXPECT_EQ(renderer.Paint(), 0);
  }
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4))};
  surface->readPixels(::SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kPremul_SkAlphaType),
                      p.rgba.data(), static_cast<size_t>(w * 4), 0, 0);
  return p;
}

std::string Doc1(const std::string& shapes, const std::string& ks = "") {
  return R"({"w":100,"h":100,"fr":30,"ip":0,"op":30,"layers":[{"ty":4,"ks":{)" + ks +
         R"(},"shapes":[)" + shapes + "]}]}";
}

// A red square moving right, a blue ellipse and a black stroked line, each in
// a group of its own (a style applies to every shape before it in its list).
TEST(LottiePicture, ShapesCoverTheirGeometryAcrossFrames) {
  Doc d(Doc1(
      R"({"ty":"gr","it":[{"ty":"rc","p":{"k":[0,0]},"s":{"k":[20,20]}},{"ty":"fl","o":{"k":100},"c":{"k":[1,0,0]}},
                  {"ty":"tr","p":{"a":1,"k":[{"t":0,"s":[20,50],"o":{"x":0,"y":0},"i":{"x":1,"y":1}},{"t":30,"s":[80,50]}]}}]},
              {"ty":"gr","it":[{"ty":"sh","ks":{"k":{"c":false,"v":[[10,90],[90,90]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}}},
                               {"ty":"st","w":{"k":4},"o":{"k":100},"c":{"k":[0,0,0]}}]},
              {"ty":"gr","it":[{"ty":"el","p":{"k":[50,30]},"s":{"k":[40,20]}},{"ty":"fl","o":{"k":100},"c":{"k":[0,0,1]}}]})"));
  ASSERT_TRUE(d.ok()) << d.messages;
  const struct {
    float time;
    float centre;
  } frames[] = {{0, 20}, {15, 50}, {29, 78}};
  for (const auto& f : frames) {
    Picture p = Render(d, f.time);
    p.Write("lottie_shapes_" + std::to_string(static_cast<int>(f.time)) + ".png");
    EXPECT_NEAR(p.Count(255, 0, 0), 400, 40) << f.time;
    EXPECT_NEAR(p.CentreX(255, 0, 0), f.centre - 0.5f, 1.5f) << f.time;
    EXPECT_NEAR(p.Count(0, 0, 255), 3.14159 * 20 * 10, 40) << f.time;
    EXPECT_NEAR(p.Count(0, 0, 0), 80 * 4, 40) << f.time;  // the pre-stroked outline, butt caps
  }
}

// Half-transparent green over red: source-over blends the two.
TEST(LottiePicture, OpacityBlends) {
  Doc d(Doc1(
      R"({"ty":"rc","p":{"k":[50,50]},"s":{"k":[40,40]}},{"ty":"fl","o":{"k":50},"c":{"k":[0,1,0]}},
              {"ty":"rc","p":{"k":[50,50]},"s":{"k":[60,60]}},{"ty":"fl","o":{"k":100},"c":{"k":[1,0,0]}})"));
  Picture p = Render(d, 0);
  p.Write("lottie_opacity.png");
  EXPECT_NEAR(p.Count(128, 128, 0), 1600, 80);
  EXPECT_NEAR(p.Count(255, 0, 0), 3600 - 1600, 100);
}

// A trimmed circle draws half its outline; a linear gradient runs red to blue.
TEST(LottiePicture, TrimsAndGradients) {
  Doc d(Doc1(R"({"ty":"sh","ks":{"k":{"c":true,"v":[[50,20],[80,50],[50,80],[20,50]],
                  "i":[[-16.5,0],[0,-16.5],[16.5,0],[0,16.5]],"o":[[16.5,0],[0,16.5],[-16.5,0],[0,-16.5]]}}},
              {"ty":"tm","s":{"k":0},"e":{"k":50},"o":{"k":0}},
              {"ty":"st","w":{"k":4},"o":{"k":100},"c":{"k":[0,0,0]}})"));
  ASSERT_TRUE(d.ok()) << d.messages;
  Picture p = Render(d, 0);
  p.Write("lottie_trim.png");
  EXPECT_NEAR(p.Count(0, 0, 0), 3.14159 * 30 * 4, 60);  // half of a 30-radius ring, 4 wide
  Doc g(Doc1(R"({"ty":"rc","p":{"k":[50,50]},"s":{"k":[100,100]}},
              {"ty":"gf","t":1,"s":{"k":[0,0]},"e":{"k":[100,0]},"g":{"p":2,"k":{"k":[0,1,0,0,1,0,0,1]}}})"));
  Picture q = Render(g, 0);
  q.Write("lottie_gradient.png");
  EXPECT_GT(q.Count(255, 0, 0), 500);
  EXPECT_GT(q.Count(0, 0, 255), 500);
  EXPECT_GT(q.Count(128, 0, 128), 500);
}

}  // namespace
// The same frames onto a surface of each 8888 layout: the BGRA pixels are
// the RGBA ones with red and blue swapped, for every animation of the
// corpus at several frames (gradients, repeaters, strokes, precompositions).
TEST(LottiePicture, BgraFramesAreRgbaFramesWithRedAndBlueSwapped) {
  constexpr int kSide = 160;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(LOTTIE_CORPUS)) {
    std::ifstream in(entry.path());
    const Doc d(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    if (!d.ok()) continue;
    ++files;
    int drawn = 0;
    for (float time : {0.0f, 7.0f, 20.5f}) {
      std::vector<uint8_t> frames[2];
      for (int bgra = 0; bgra < 2; ++bgra) {
        const ::SkImageInfo info = ::SkImageInfo::Make(
            kSide, kSide, bgra ? kBGRA_8888_SkColorType : kRGBA_8888_SkColorType,
            kPremul_SkAlphaType);
        sk_sp<SkSurface> surface = SkSurfaces::Raster(info);
        surface->getCanvas()->clear(0xFF102030);
        lumet::SkWrappedCanvas canvas(surface->getCanvas());
        CanvasRenderer renderer(d.buffer.get(), d.size, &canvas, kSide, kSide);
        renderer.set_time(time);
        EXPECT_EQ(renderer.Paint(), 0);
        frames[bgra].resize(static_cast<size_t>(kSide * kSide * 4));
        ASSERT_TRUE(surface->readPixels(info, frames[bgra].data(), kSide * 4, 0, 0));
      }
      int differing = 0;
      for (size_t i = 0; i < frames[0].size(); i += 4) {
        const uint8_t* rgba = &frames[0][i];
        const uint8_t* bgra = &frames[1][i];
        differing +=
            rgba[0] != bgra[2] || rgba[1] != bgra[1] || rgba[2] != bgra[0] || rgba[3] != bgra[3];
        drawn += rgba[0] != 0x10 || rgba[1] != 0x20 || rgba[2] != 0x30;
      }
      EXPECT_EQ(differing, 0) << entry.path().filename() << " at " << time;
    }
    EXPECT_GT(drawn, 0) << entry.path().filename();
  }
  EXPECT_GE(files, 6);
}

}  // namespace lottie
