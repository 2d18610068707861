// Engine fonts on the embedded renderer and the Lumet engine's font manager.
#include "gl/gfx_fonts_lumet.h"

#include <math.h>

// ---------------------------------------------------------------------------
// The renderer's library

int GfxFreetypeLibrary::setupLumet(bool enable) {
  // Enabling while bound and disabling while unbound are both refused, so calls have to alternate.
  if (enable == (bound_ != nullptr)) return PRULI_REPORT(kPruliInvalid);
  if (!enable) {
    // Only the pointer is dropped; the library belongs to the renderer's FreeType state and is not
    // freed here.
    bound_ = nullptr;
    return 0;
  }
  FT_Library library = lumet::FreeTypeState::Instance().library();
  if (library == nullptr) return PRULI_REPORT(kPruliInvalid);
  bound_ = library;
  return 0;
}

// ---------------------------------------------------------------------------
// GfxFontLumet

int GfxFontLumet::reset() {
  // The shared state lets go of the face first, then the renderer objects that refer to it are
  // replaced, and the base class reset runs last.
  lumet::FreeTypeState& state = lumet::FreeTypeState::Instance();
  // The state must not keep a face this font is about to close.
  if (typeface_.isValid() && state.GetWrappedFreeTypeFace(typeface_) != nullptr) state.releaseFace();
  typeface_ = lumet::SkTypeface();
  // The font keeps the address of typeface_, so both live in the same object and are renewed
  // together.
  font_ = lumet::SkFont(&typeface_, 0);
  return GfxFontFreetype::reset();
}

int GfxFontLumet::onFontLoaded() {
  FT_Face face = freetype_.getFace();
  if (face == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Wraps the face that freetype_ already opened and does not open a second one, so the typeface
  // is usable only until reset.
  typeface_ = lumet::SkTypeface::MakeFromFace(face);
  if (!typeface_.isValid()) return PRULI_REPORT(kPruliInvalid);
  // size_ is in 64ths of a pixel: 1024 gives 16.
  font_ = lumet::SkFont(&typeface_, size_ / 64.0f);
  font_.setEdging(lumet::SkFont::Edging::kAntiAlias);
  font_.setHinting(1);
  font_.setGlyphMode(lumet::SkFont::kGlyphModeOutline);
  return 0;
}

int GfxFontLumet::onSizeChanged(FT_F26Dot6 size) {
  font_.setSize(static_cast<float>(size) / 64.0f);
  return 0;
}

bool GfxFontLumet::isSupportedAxis(int axis) {
  return axis == GfxFontAxisWeight && typeface_.isValid() && typeface_.hasAxis(lumet::SkTypeface::kWeightAxis);
}

int GfxFontLumet::getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) {
  // Stays zero for an unsupported axis, so the outputs are written on refusal too.
  lumet::SkTypeface::AxisRange range{0, 0, 0};
  bool ok = isSupportedAxis(axis);
  if (ok) range = typeface_.range(lumet::SkTypeface::kWeightAxis);
  if (defaultValue != nullptr) *defaultValue = range.defaultValue;
  if (minimum != nullptr) *minimum = range.minimum;
  if (maximum != nullptr) *maximum = range.maximum;
  return ok ? 0 : kPruliNotSupported;
}

int GfxFontLumet::setAxisValue(int axis, float value) {
  if (!isSupportedAxis(axis)) return 0;
  // Rounds first and then limits to 16 bits before the cast, because converting an out-of-range
  // float is undefined: -3 gives 0, 649.5 gives 650 and 70000 gives 65535.
  float rounded = roundf(value);
  // A NaN weight stays at the bottom of the range.
  uint16_t weight = !(rounded > 0) ? 0 : rounded >= 65535.0f ? 65535 : static_cast<uint16_t>(rounded);
  font_.setWeight(weight);
  return 0;
}

int GfxFontLumet::mapChar(uint32_t codePoint) {
  if (!typeface_.isValid()) return 0;
  return font_.mapChar(codePoint);
}

int GfxFontLumet::getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) {
  if (metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  *metrics = GfxGlyphMetrics{};
  // The metrics are cleared by now, so a caller that gets kPruliNotFound reads zeros.
  if (!typeface_.isValid() || glyph > 0xFFFF) return kPruliNotFound;
  lumet::FreeTypeState& state = lumet::FreeTypeState::Instance();
  // Puts the font's size and weight on the shared face, so this has to precede FT_Load_Glyph.
  FT_Face face = state.activateFont(font_);
  if (face == nullptr || FT_Load_Glyph(face, glyph, lumet::FreeTypeState::loadFlags(font_)) != 0) {
    return kPruliNotFound;
  }
  // The slot belongs to the face and the next load overwrites it, so the values are copied out at
  // once. The top bearing is rounded up to whole pixels: 1490 gives (1490 + 63) / 64 = 24.
  const FT_GlyphSlot slot = face->glyph;
  // The same order and meaning as the FreeType side's metrics.
  *metrics = GfxGlyphMetrics{state.linearAdvance(face), static_cast<float>(slot->metrics.horiBearingX / 64),
                             static_cast<float>((slot->metrics.horiBearingY + 63) / 64),
                             static_cast<float>(slot->bitmap.width), static_cast<float>(slot->bitmap.rows)};
  return 0;
}

// ---------------------------------------------------------------------------
// The font manager

GfxFontManagerLumet::GfxFontManagerLumet(const GfxClientApi& client, gfx_font_release_func release, void* user)
    : GfxFontManagerBase(client, release, user) {
  constructSlots();
  // Remembers whether this manager made the binding, so that the destructor undoes only its own.
  bound_ = library_.setupLumet(true) == 0;
}

GfxFontManagerLumet::~GfxFontManagerLumet() {
  // The fonts go first, while the library is still bound.
  teardown();
  if (bound_) library_.setupLumet(false);
}

namespace Graphics::Factory {
gfxfontmanager* createFontsLumet(const GfxClientApi& client, gfx_font_release_func release, void* user) {
  return gfxNewObject<GfxFontManagerLumet>(client, release, user);
}
}  // namespace Graphics::Factory
