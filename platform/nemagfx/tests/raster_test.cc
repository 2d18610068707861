// The host GPU kit's rasteriser: what a submitted list leaves in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "nema_vg.h"
#include "nemagfx_sim/record.h"

namespace {

constexpr int kSize = 32;

struct Rgba {
  int r, g, b, a;
};

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nemagfx_sim::Reset();
    list_ = nema_cl_create_sized(256);
    nema_cl_bind_circular(&list_);
    nema_bind_dst_tex(reinterpret_cast<uintptr_t>(pixels_), kSize, kSize, NEMA_RGBA8888, kSize * 4);
    nema_set_clip(0, 0, kSize, kSize);
    paint_ = nema_vg_paint_create();
    nema_vg_paint_set_type(paint_, NEMA_VG_PAINT_COLOR);
  }
  void TearDown() override {
    nema_vg_paint_destroy(paint_);
    nema_cl_destroy(&list_);
  }
  void Fill(uint32_t rgba) {
    for (uint32_t& p : pixels_) p = rgba;
  }
  void Submit() {
    nema_cl_submit(&list_);
    nema_cl_wait(&list_);
    nema_cl_rewind(&list_);
  }
  Rgba At(int x, int y) const {
    const uint32_t v = pixels_[y * kSize + x];
    return Rgba{int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
  }
  void ExpectNear(Rgba got, Rgba want, const char* what) const {
    EXPECT_NEAR(got.r, want.r, 2) << what;
    EXPECT_NEAR(got.g, want.g, 2) << what;
    EXPECT_NEAR(got.b, want.b, 2) << what;
    EXPECT_NEAR(got.a, want.a, 2) << what;
  }

  uint32_t pixels_[kSize * kSize] = {};
  nema_cmdlist_t list_;
  NEMA_VG_PAINT_HANDLE paint_;
};

TEST_F(RasterTest, TheSixBlendWordsOnAnOpaqueDestination) {
  // Half-transparent green over opaque red.
  struct Case {
    uint32_t blend;
    Rgba want;
  };
  const Case cases[] = {
      {0x001, {0, 255, 0, 128}}, {0x501, {127, 128, 0, 255}}, {0x107, {255, 0, 0, 255}},
      {0x006, {0, 255, 0, 128}}, {0x400, {255, 0, 0, 128}},   {0x301, {255, 128, 0, 255}},
  };
  for (const Case& c : cases) {
    Fill(0xFF0000FFu);
    nema_vg_paint_set_paint_color(paint_, nema_premultiply_rgba(nema_rgba(0, 255, 0, 128)));
    nema_vg_set_blend(c.blend);
    nema_vg_set_fill_rule(NEMA_VG_FILL_NON_ZERO);
    nema_vg_draw_rect(0, 0, kSize, kSize, nullptr, paint_);
    Submit();
    ExpectNear(At(16, 16), c.want, std::to_string(c.blend).c_str());
  }
}

TEST_F(RasterTest, FillRulesClipAndStrokes) {
  // Two squares wound the same way: a hole with even-odd only.
  const uint8_t segments[] = {1, 2, 2, 2, 0, 1, 2, 2, 2, 0};
  const float points[] = {2, 2, 30, 2, 30, 30, 2, 30, 10, 10, 22, 10, 22, 22, 10, 22};
  const float box[] = {2, 2, 30, 30};
  for (uint8_t rule : {NEMA_VG_FILL_EVEN_ODD, NEMA_VG_FILL_NON_ZERO}) {
    Fill(0xFF000000u);
    NEMA_VG_PATH_HANDLE path = nema_vg_path_create();
    nema_vg_path_set_shape_and_bbox(path, sizeof segments, segments, sizeof points / sizeof(float),
                                    points, box);
    nema_vg_paint_set_paint_color(paint_, 0xFFFFFFFFu);
    nema_vg_set_blend(NEMA_BL_SRC_OVER);
    nema_vg_set_fill_rule(rule);
    nema_vg_draw_path(path, paint_);
    nema_vg_path_destroy(path);
    Submit();
    EXPECT_EQ(At(5, 5).r, 255) << int(rule);
    EXPECT_EQ(At(16, 16).r, rule == NEMA_VG_FILL_EVEN_ODD ? 0 : 255) << int(rule);
  }

  Fill(0xFF000000u);
  nema_set_clip(8, 8, 8, 8);
  nema_vg_set_fill_rule(NEMA_VG_FILL_NON_ZERO);
  nema_vg_draw_rect(0, 0, kSize, kSize, nullptr, paint_);
  Submit();
  EXPECT_EQ(At(4, 4).r, 0);
  EXPECT_EQ(At(12, 12).r, 255);
  EXPECT_EQ(At(20, 20).r, 0);

  Fill(0xFF000000u);
  nema_set_clip(0, 0, kSize, kSize);
  nema_vg_set_fill_rule(NEMA_VG_STROKE);
  nema_vg_stroke_set_width(4);
  nema_vg_draw_line(0, 16, kSize, 16, nullptr, paint_);
  Submit();
  EXPECT_EQ(At(10, 15).r, 255);
  EXPECT_EQ(At(10, 22).r, 0);
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);
}

TEST_F(RasterTest, TexturesScaleThroughTheirMatrixAndTakeTheTint) {
  // 2 x 2: red, green / blue, white; to 32 x 32, nearest.
  alignas(8) static uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  nema_img_obj_t image{};
  image.bo.base_virt = texels;
  image.w = image.h = 2;
  image.stride = 8;
  image.format = NEMA_RGBA8888;
  nema_vg_paint_set_tex(paint_, &image);
  nema_matrix3x3_t m = {{16, 0, 0}, {0, 16, 0}, {0, 0, 1}};
  nema_vg_paint_set_tex_matrix(paint_, m);
  nema_vg_paint_set_type(paint_, NEMA_VG_PAINT_TEXTURE);
  nema_vg_set_blend(NEMA_BL_SRC_OVER | NEMA_BLOP_SRC_PREMULT);
  nema_vg_set_fill_rule(NEMA_VG_FILL_NON_ZERO);
  nema_vg_draw_rect(0, 0, kSize, kSize, nullptr, paint_);
  Submit();
  ExpectNear(At(4, 4), {255, 0, 0, 255}, "top left");
  ExpectNear(At(28, 4), {0, 255, 0, 255}, "top right");
  ExpectNear(At(4, 28), {0, 0, 255, 255}, "bottom left");

  // Modulated by a constant colour: white becomes that colour.
  nema_set_const_color(nema_rgba(255, 128, 0, 255));
  nema_vg_set_blend(NEMA_BL_SRC_OVER | NEMA_BLOP_MODULATE_RGB);
  nema_vg_draw_rect(0, 0, kSize, kSize, nullptr, paint_);
  Submit();
  ExpectNear(At(28, 28), {255, 128, 0, 255}, "tinted white");
  EXPECT_TRUE(nemagfx_sim::ReplaySubmissions());
}

TEST_F(RasterTest, ThreeBytePixelsAreRedGreenBlueInMemory) {
  // A 24-bit destination: a cyan square on black, nothing past its rows.
  std::vector<uint8_t> rgb(kSize * kSize * 3 + 3, 0x55);
  std::fill(rgb.begin(), rgb.end() - 3, 0);
  EXPECT_EQ(nema_stride_size(NEMA_RGB24, 0, kSize), kSize * 3);
  nema_bind_dst_tex(reinterpret_cast<uintptr_t>(rgb.data()), kSize, kSize, NEMA_RGB24, kSize * 3);
  nema_vg_paint_set_paint_color(paint_, nema_rgba(0, 255, 255, 255));
  nema_vg_set_blend(NEMA_BL_SRC_OVER);
  nema_vg_set_fill_rule(NEMA_VG_FILL_NON_ZERO);
  nema_vg_draw_rect(8, 8, 8, 8, nullptr, paint_);
  Submit();
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(y * kSize + x) * 3];
    return Rgba{p[0], p[1], p[2], 255};
  };
  ExpectNear(at(10, 10), {0, 255, 255, 255}, "inside");
  ExpectNear(at(4, 4), {0, 0, 0, 255}, "outside");
  ExpectNear(at(20, 12), {0, 0, 0, 255}, "right of it");
  EXPECT_EQ(rgb[kSize * kSize * 3], 0x55);
}

TEST_F(RasterTest, WithoutTheRecordEachSubmitForgetsItsCalls) {
  nemagfx_sim::KeepRecord(false);
  nema_vg_paint_set_paint_color(paint_, 0xFFFFFFFFu);
  nema_vg_draw_rect(0, 0, kSize, kSize, nullptr, paint_);
  Submit();
  EXPECT_EQ(At(3, 3).r, 255);  // still drawn
  EXPECT_EQ(nemagfx_sim::CountNamed("nema_vg_draw_rect"), 0u);
  EXPECT_FALSE(nemagfx_sim::ReplaySubmissions());
  nemagfx_sim::KeepRecord(true);
}

}  // namespace
