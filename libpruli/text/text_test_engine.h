#pragma once

// An engine context with what the text code needs: the font table (the
// engine's Skia font manager), the shaper, a blob and the glyph collector,
// and helpers that match and shape a string through the host's matcher.

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl/gfx.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "testing/fake_host.h"
#include "text/font_matcher.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "text/shapedtext.h"
#include "text/text.h"
#include "text/text_pieces_testing.h"

namespace text_testing {

constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Engine {
  // The host bridge is process-wide: engines shaping on other threads run
  // without the test host (on the default one).
  std::unique_ptr<pruli::testing::FakeHost> host;
  gluecontext* ctx = nullptr;

  explicit Engine(bool with_host = true) {
    setlocale(LC_ALL, "C.UTF-8");
    if (with_host) host = std::make_unique<pruli::testing::FakeHost>();
    ctx = glueCreate(host.get());
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    glueSetMath(ctx, glueCreateMath(ctx));
    InstallTextPieces(ctx);
  }
  ~Engine() {
    RemoveTextPieces(ctx);
    gfxDeleteMath(glueGetMath(ctx));
    glueSetMath(ctx, nullptr);
    glueDelete(ctx);
  }
  textblob* blob() { return static_cast<textblob*>(glueGetTextBlob(ctx)); }
  gfxfontmanager* fonts() { return static_cast<gfxfontmanager*>(glueGetFontManager(ctx)); }

  struct Shaped {
    int rc = 0;
    std::vector<textshape> shapes;
    std::u32string text() const {
      std::u32string s;
      for (const textshape& t : shapes) s += static_cast<char32_t>(t.unicode);
      return s;
    }
  };
  // Matches the text (no families: the host's matcher) and shapes it.
  Shaped Shape(const std::string& utf8, uint32_t style_low = kDefaultStyleLow,
               const char* families = nullptr) {
    Shaped out;
    struct Box {
      Shaped* out;
      uint32_t style_low;
    } box{&out, style_low};
    out.rc = font_matcher_match_string(
        ctx, families, style_low, kDefaultStyleHigh, utf8.c_str(), static_cast<int>(utf8.size()),
        [](gluecontext* c, textrun* run, void* user) {
          auto* b = static_cast<Box*>(user);
          shapedtext* record = nullptr;
          int rc = shapedtext_create_and_shape_text(c, &record, run, 1, nullptr, 24, b->style_low,
                                                    kDefaultStyleHigh);
          uint32_t n = 0;
          if (textshape* s = shapedtext_get_shapes(record, &n)) b->out->shapes.assign(s, s + n);
          shapedtext_delete(c, record);
          return rc;
        },
        &box);
    return out;
  }
};

}  // namespace text_testing
