// The GPU canvas's reference scene drawn by the host's GPU kit, compared
// with its checked-in picture. VEK_UPDATE_REFERENCE=1 rewrites it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "lumet/glyph_cache.h"
#include "nemagfx_sim/record.h"
#include "picture_compare.h"
#include "reference_scene.h"

namespace lumet {
namespace {

TEST(NemaPictureTest, ReferenceScene) {
  unsigned char* font = nullptr;
  unsigned long fontSize = 0;
  ASSERT_TRUE(demo::LoadSceneFont(&font, &fontSize));
  SkTypeface typeface = SkTypeface::MakeFromTTF(font, fontSize, 0);
  ASSERT_TRUE(typeface.isValid());
  nemagfx_sim::Reset();
  ClearGlobalGlyphCache();
  constexpr int kSize = demo::kSceneSize;
  static uint32_t pixels[kSize * kSize];
  SkCanvasStateStack storage;
  {
    SkNemaGraphicsContext context(0);
    SkNemaSurface surface(&context, SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage, pixels);
    demo::DrawReferenceScene(surface, typeface);
  }
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);
  EXPECT_EQ(nemagfx_sim::Live(nemagfx_sim::Resource::kGradient), 0);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  demo::RgbaToXrgb(pixels, kSize, kSize, cairo_image_surface_get_data(picture),
                   cairo_image_surface_get_stride(picture));
  // Opaque: the frame has no alpha of its own.
  unsigned char* data = cairo_image_surface_get_data(picture);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x)
      data[y * cairo_image_surface_get_stride(picture) + 4 * x + 3] = 255;
  }
  cairo_surface_mark_dirty(picture);
  CompareWithReference(picture, "gpu_scene.png");
  cairo_surface_destroy(picture);
  free(font);
}

}  // namespace
}  // namespace lumet
