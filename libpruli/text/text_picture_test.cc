// Mixed-script text and an emoji laid out in a 200-pixel box and drawn as
// the engine's glyph runs (line by line, run by run), compared with a
// checked-in PNG: per channel within a tolerance, pixels on anti-aliased
// edges left out. VEK_UPDATE_REFERENCE=1 rewrites the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "include/core/SkData.h"
#include "include/core/SkImage.h"
#include "include/core/SkStream.h"
#include "include/encode/SkPngEncoder.h"
#include "text/text_test_engine.h"
#include "text/textlayout.h"

namespace {

// Renders one mixed-script paragraph offscreen and checks the pixels. The test lays the text out,
// then engine->render calls back through Trampoline into a closure that clears to white and runs
// DrawLayout. The framebuffer is read back once the engine has flushed, and CountDifferences
// compares it with the decoded PNG. The size constants are shared by the surface, the layout box,
// the pen start of right-to-left lines and the pixel indexing, so they must change together with
// the reference.
constexpr int kWidth = 200, kHeight = 160;
// Largest difference allowed in one channel: 200 against 208 passes, 200 against 209 counts.
constexpr int kTolerance = 8;

using text_testing::Engine;

// The render callback is a plain function with a user pointer, so the closure travels as that
// pointer. The cast is unchecked: the caller must pass the address of exactly this std::function
// type, not of a bare lambda.
int Trampoline(gfxengine* e, void* user) {
  return (*static_cast<std::function<int(gfxengine*)>*>(user))(e);
}

// Draws every line of the layout: left-to-right lines from the left edge,
// right-to-left ones (stored from their right end) from the right edge.
int DrawLayout(gluecontext* ctx, gfxengine* engine, const textlayout& layout) {
  int lines = 0;
  textlayout_get_info(&layout, nullptr, nullptr, nullptr, nullptr, &lines);
  GfxBrush ink{};
  gfxGetBrush(&ink, 0xFF202020u);
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  for (int line = 0; line < lines; ++line) {
    float size = 0, baseline = 0, advance = 0;
    int direction = 0;
    textlayout_get_line(&layout, line, &size, nullptr, nullptr, &advance, &baseline, nullptr,
                        nullptr, &direction, nullptr, nullptr, nullptr);
    bool rtl = direction == kTextDirectionRl;
    // The pen runs across all runs of the line, so it is set here and not for each run.
    float x = rtl ? kWidth : 0;
    lineruniterator it;
    if (textlayout_init_lineruniterator(&layout, line, &it) != 0) return -1;
    while (lineruniterator_get_next_run(&it)) {
      gfxfont* font = get_font(ctx, table, lineruniterator_get_font_id(&it), size, kDefaultStyleLow,
                               kDefaultStyleHigh, 1);
      if (font == nullptr) return -1;
      bool skip = true;
      int rc = engine->beginElement(Graphics::Properties{1, 1}, &ink, nullptr, font, 1, nullptr, 1,
                                    &skip);
      while (const textshape* s = lineruniterator_get_next_displayable_shape(&it)) {
        // The pen moves before drawing on a right-to-left line, so x is the glyph's left edge:
        // from 200, an advance of 12 draws at 188. Left-to-right lines draw first and move
        // afterwards.
        if (rtl) x -= s->x_advance;
        // A skipped element still walks its shapes, which keeps the pen right for the next run.
        if (rc == 0 && !skip) rc = engine->drawGlyph(x + s->x_offset, baseline, s->glyph_index);
        if (!rtl) x += s->x_advance;
      }
      // Called on the error path too; an error from beginning or drawing takes precedence over one
      // from ending.
      int ended = engine->endElement();
      if (rc != 0 || ended != 0) return rc != 0 ? rc : ended;
    }
  }
  return 0;
}

// Counts pixels, not channels, that are out of tolerance. Both buffers must hold kWidth * kHeight
// * 4 bytes with no row padding.
int CountDifferences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                     int* compared) {
  *compared = 0;
  auto at = [](const std::vector<uint8_t>& v, int x, int y, int c) {
    return int{v[(y * kWidth + x) * 4 + c]};
  };
  int differing = 0;
  // The outermost ring is left out because the edge test reads all eight neighbours, so at most
  // 198 * 158 = 31284 pixels are compared.
  for (int y = 1; y < kHeight - 1; ++y) {
    for (int x = 1; x < kWidth - 1; ++x) {
      bool edge = false;
      // Edges are judged on the reference alone, so a wrong result cannot mask its own
      // differences.
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx)
          for (int c = 0; c < 4; ++c)
            edge = edge || std::abs(at(want, x + dx, y + dy, c) - at(want, x, y, c)) > 16;
      if (edge) continue;
      ++*compared;
      for (int c = 0; c < 4; ++c) {
        if (std::abs(at(got, x, y, c) - at(want, x, y, c)) > kTolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  return differing;
}

TEST(TextPicture, MixedScriptsInABoxMatchTheReference) {
  skia_testing::EglContext egl{kWidth, kHeight};
  ASSERT_TRUE(egl.ok());
  Engine e;
  gfx_testing::TestClient client;
  auto* engine = static_cast<gfxengine*>(client.CreateEngine(GfxIdSkia, kWidth, kHeight));
  ASSERT_NE(engine, nullptr);

  textspan span{};
  textlayoutspec spec;
  const char* text = "Hello عربي שלום 12:30 \xF0\x9F\x98\x80";
  ASSERT_EQ(set_text_layout_specification(&spec, text, kSpecUnsetInt, nullptr, 24, NAN, NAN,
                                          kSpecUnsetShort, kDefaultStyleLow, kDefaultStyleHigh,
                                          kSpecUnsetShort, kOverflowClip, kWidth, kSpecUnsetInt,
                                          kSpecUnsetShort, kSpecUnsetShort, kSpecUnsetShort, 0),
            0);
  textlayout layout;
  textlayout_init(&layout, 5);
  ASSERT_EQ(textlayout_layout_text(e.ctx, &layout, &spec, 1, &span), 0);
  int lines = 0;
  textlayout_get_info(&layout, nullptr, nullptr, nullptr, nullptr, &lines);
  EXPECT_GE(lines, 2) << "wrapped in the box";

  // Captures the layout by reference, so the layout may be reset only after rendering is done.
  std::function<int(gfxengine*)> frame = [&](gfxengine* en) {
    int rc = gfxClear(en, 0xFFFFFFFFu);
    return rc != 0 ? rc : DrawLayout(e.ctx, en, layout);
  };
  ASSERT_EQ(engine->render(Graphics::SystemSurfaceAsset(), Trampoline, &frame), 0);
  ASSERT_EQ(engine->flush(), 0);
  std::vector<uint8_t> got = egl.FramebufferFromTop();
  textlayout_reset(e.ctx, &layout);
  gfxDelete(engine);

  SkImageInfo info =
      SkImageInfo::Make(kWidth, kHeight, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  // Falls through to the comparison, so a rewritten reference is also read back and checked. The
  // stream's scope ends first, which closes the file before it is opened again.
  if (getenv("VEK_UPDATE_REFERENCE") != nullptr) {
    SkFILEWStream out(TEXT_PICTURE_REFERENCE);
    ASSERT_TRUE(out.isValid() &&
                SkPngEncoder::Encode(&out, SkPixmap(info, got.data(), kWidth * 4), {}));
  }
  sk_sp<SkImage> image =
      SkImages::DeferredFromEncodedData(SkData::MakeFromFileName(TEXT_PICTURE_REFERENCE));
  ASSERT_TRUE(image && image->width() == kWidth && image->height() == kHeight)
      << TEXT_PICTURE_REFERENCE;
  std::vector<uint8_t> want(static_cast<size_t>(kWidth) * kHeight * 4);
  // Decoded into the same pixel format and 800-byte rows as the rendered buffer, so the bytes
  // compare directly.
  ASSERT_TRUE(image->readPixels(info, want.data(), kWidth * 4, 0, 0));
  int compared = 0;
  EXPECT_EQ(CountDifferences(got, want, &compared), 0);
  // Guards against an empty pass: if edges ruled out nearly everything, zero differences would
  // prove nothing. More than 16000 pixels must have been compared.
  EXPECT_GT(compared, kWidth * kHeight / 2);
}

}  // namespace
