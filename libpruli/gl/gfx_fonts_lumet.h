#pragma once

// Engine fonts on the embedded renderer: outline fonts as renderer fonts
// over the FreeType face the engine font loaded (measured and drawn as
// outlines), and the Lumet engine's font manager (engine id 1), whose
// library handle is bound to the renderer's FreeType state.

#include "gl/gfx_fonts_freetype.h"
#include "lumet/font.h"

class GfxFontLumet : public GfxFontFreetype {
 public:
  explicit GfxFontLumet(const GfxClientApi& client) : GfxFontFreetype(client), font_(&typeface_, 0) {}

  GfxId getId() override { return GfxIdLumet; }
  int reset() override;
  // Only the weight axis, of a variable typeface.
  bool isSupportedAxis(int axis) override;
  int getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) override;
  int setAxisValue(int axis, float value) override;
  int getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) override;
  int mapChar(uint32_t codePoint) override;
  int onSizeChanged(FT_F26Dot6 size) override;
  int onFontLoaded() override;

  // The renderer font at the current size and weight.
  const lumet::SkFont& activateFont() const { return font_; }
  const lumet::SkTypeface& typeface() const { return typeface_; }

 private:
  lumet::SkTypeface typeface_;
  lumet::SkFont font_;
};

class GfxFontManagerLumet : public GfxFontManagerBase<GfxFontLumet, GfxIdLumet> {
 public:
  GfxFontManagerLumet(const GfxClientApi& client, gfx_font_release_func release, void* user);
  ~GfxFontManagerLumet() override;
  bool isBound() const { return bound_; }

 private:
  bool bound_ = false;
};
