#pragma once

// Engine fonts on FreeType and Skia: outline fonts (measured through
// FreeType, drawn through a Skia typeface of the same bytes) and the Skia
// engine's font manager. The FreeType side, bitmap fonts and the manager
// template are gfx_fonts_freetype.h, shared with the embedded renderer's
// engine.

#include "gl/gfx_fonts_freetype.h"
#include "include/core/SkFont.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkTypeface.h"
#include "text/glyph_renderer.h"

// An outline font drawn with Skia.
class GfxFontSkia : public GfxFontFreetype {
 public:
  GfxFontSkia(const GfxClientApi& client, sk_sp<SkFontMgr> manager)
      : GfxFontFreetype(client), manager_(std::move(manager)) {}
  int reset() override;
  int loadFont(const char* path, int faceIndex) override;
  int loadFont(const void* bytes, size_t size, int faceIndex) override;
  bool isSupportedAxis(int axis) override { return (supported_ & axis) != 0 && axis >= 1 && axis <= 4 && axis != 3; }
  int getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) override;
  int setAxisValue(int axis, float value) override;
  int getFontMetrics(GfxFontMetrics* metrics) override;
  int getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) override;
  int mapChar(uint32_t codePoint) override;
  // The Skia font of the current size and axis values.
  const SkFont& activateFont();
  SkTypeface* typeface() const { return typeface_.get(); }

 private:
  int initialiseVariableFont();
  void clearCaches();

  struct MetricsEntry {
    FT_F26Dot6 size;
    GfxFontMetrics metrics;
  };
  struct GlyphEntry {
    uint32_t glyph;
    FT_F26Dot6 size;
    FT_Fixed weight, width, roundness;
    GfxGlyphMetrics metrics;
  };
  static constexpr int kMetricsCache = 8;
  static constexpr int kGlyphCache = 64;

  sk_sp<SkFontMgr> manager_;
  sk_sp<SkTypeface> typeface_;
  bool variationChanged_ = false;
  SkFont font_;
  GfxFontAxisRecord axes_[3] = {};
  int supported_ = 0;
  MetricsEntry metrics_[kMetricsCache] = {};
  int metricsCount_ = 0, metricsNext_ = 0;
  GlyphEntry glyphs_[kGlyphCache] = {};
  int glyphCount_ = 0, glyphNext_ = 0;
};

// The Skia engine's font manager (engine id 2), registered with the shared
// FreeType library.
class GfxFontManagerSkia : public GfxFontManagerBase<GfxFontSkia, GfxIdSkia> {
 public:
  GfxFontManagerSkia(const GfxClientApi& client, gfx_font_release_func release, void* user);
  ~GfxFontManagerSkia() override;

  bool isRegistered() const { return registered_; }

 private:
  bool registered_ = false;
  sk_sp<SkFontMgr> skiaManager_;
};
