// Engine fonts on FreeType and Skia, and the Skia engine's font manager.
#include "gl/gfx_fonts_skia.h"

#include <math.h>
#include <string.h>

#include "include/core/SkFontArguments.h"
#include "include/core/SkFontMetrics.h"
#include "include/core/SkPaint.h"
#include "include/ports/SkFontMgr_empty.h"

using namespace gfx_font_axes;

// ---------------------------------------------------------------------------
// GfxFontSkia

void GfxFontSkia::clearCaches() { metricsCount_ = metricsNext_ = glyphCount_ = glyphNext_ = 0; }

int GfxFontSkia::reset() {
  typeface_ = nullptr;
  font_ = SkFont();
  // Cache entries are keyed by glyph, size and axes but not by typeface, so entries kept across a
  // reload would answer for the wrong face.
  clearCaches();
  memset(axes_, 0, sizeof axes_);
  supported_ = 0;
  variationChanged_ = false;
  return GfxFontFreetype::reset();
}

// Opens the file twice, once as a Skia typeface and once through the FreeType base class. A set
// typeface_ means that the font is loaded, and a second load without a reset is refused.
int GfxFontSkia::loadFont(const char* path, int faceIndex) {
  if (path == nullptr || path[0] == '\0' || !manager_ || typeface_) return PRULI_REPORT(kPruliInvalid);
  // A file that is missing or no font is the caller's to say: no report.
  typeface_ = manager_->makeFromFile(path, faceIndex);
  if (!typeface_) return kPruliInvalid;
  int r = GfxFontFreetype::loadFont(path, faceIndex);
  if (r != 0) {
    // Cleared again so that the guard above does not refuse a later attempt.
    typeface_ = nullptr;
    return r;
  }
  return initialiseVariableFont();
}

int GfxFontSkia::loadFont(const void* bytes, size_t size, int faceIndex) {
  if (bytes == nullptr || size == 0 || !manager_ || typeface_) return PRULI_REPORT(kPruliInvalid);
  // Skia refers to the caller's bytes without copying them, so they must stay valid as long as the
  // typeface does.
  typeface_ = manager_->makeFromData(SkData::MakeWithoutCopy(bytes, size), faceIndex);
  if (!typeface_) return PRULI_REPORT(kPruliInvalid);
  int r = GfxFontFreetype::loadFont(bytes, size, faceIndex);
  if (r != 0) {
    typeface_ = nullptr;
    return PRULI_REPORT(r);
  }
  return initialiseVariableFont();
}

int GfxFontSkia::initialiseVariableFont() {
  if (!typeface_) return PRULI_REPORT(kPruliInvalid);
  memset(axes_, 0, sizeof axes_);
  supported_ = 0;
  axes_[0].current = 400;
  SkFontArguments::VariationPosition::Coordinate coords[16];
  int n = typeface_->getVariationDesignPosition(coords, 16);
  // A count of zero or less skips the loop and leaves supported_ at 0, which is how a face without
  // axes comes out.
  for (int i = 0; i < n && i < 16; ++i) {
    int bit = AxisBit(coords[i].axis);
    if (bit == 0) continue;
    FT_Fixed v = ToFixed(coords[i].value);
    // All fields start at the current position; the second loop then replaces default, minimum and
    // maximum and leaves current alone.
    axes_[AxisIndex(bit)] = {v, v, v, v};
    supported_ |= bit;
  }
  SkFontParameters::Variation::Axis params[16];
  n = typeface_->getVariationDesignParameters(params, 16);
  for (int i = 0; i < n && i < 16; ++i) {
    int bit = AxisBit(params[i].tag);
    if (bit == 0) continue;
    GfxFontAxisRecord& a = axes_[AxisIndex(bit)];
    a.defaultValue = ToFixed(params[i].def);
    a.minimum = ToFixed(params[i].min);
    a.maximum = ToFixed(params[i].max);
  }
  return 0;
}

int GfxFontSkia::getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) {
  bool ok = KnownAxis(axis) && (supported_ & axis) != 0;
  const GfxFontAxisRecord a = ok ? axes_[AxisIndex(axis)] : GfxFontAxisRecord{};
  // Records hold 16.16 fixed point: 58982400 / 65536 = 900.
  if (defaultValue != nullptr) *defaultValue = a.defaultValue / 65536.0f;
  if (minimum != nullptr) *minimum = a.minimum / 65536.0f;
  if (maximum != nullptr) *maximum = a.maximum / 65536.0f;
  return ok ? 0 : kPruliNotSupported;
}

int GfxFontSkia::setAxisValue(int axis, float value) {
  if (!KnownAxis(axis) || (supported_ & axis) == 0) return kPruliNotSupported;
  GfxFontAxisRecord& a = axes_[AxisIndex(axis)];
  // Clamping comes before the comparison: with a maximum of 900, asking for 1000 and then 950
  // stores 900 twice, and the second call marks no change.
  FT_Fixed v = Clamp(ToFixed(value), a);
  if (v != a.current) {
    a.current = v;
    variationChanged_ = true;
  }
  // The FreeType side is told about the weight only; width and roundness reach the Skia typeface
  // alone.
  if (axis == GfxFontAxisWeight) freetype_.setAxisValue(axis, v);
  return 0;
}

// Applies pending axis changes and rebuilds the font at the current size. Cloning waits until
// here, so several setAxisValue calls cost one clone. The reference is to font_, which the next
// call overwrites.
const SkFont& GfxFontSkia::activateFont() {
  if (variationChanged_ && typeface_) {
    const SkFontArguments::VariationPosition::Coordinate coords[3] = {
        {SkSetFourByteTag('w', 'g', 'h', 't'), axes_[0].current / 65536.0f},
        {SkSetFourByteTag('w', 'd', 't', 'h'), axes_[1].current / 65536.0f},
        {SkSetFourByteTag('R', 'O', 'N', 'D'), axes_[2].current / 65536.0f}};
    sk_sp<SkTypeface> clone = typeface_->makeClone(SkFontArguments().setVariationDesignPosition({coords, 3}));
    // If the clone fails, the previous typeface stays in use.
    if (clone) typeface_ = clone;
    variationChanged_ = false;
  }
  font_ = SkFont(typeface_, size_ / 64.0f);
  // Subpixel positions, no hinting and no baseline snapping together keep outlines and advances
  // from being rounded to the pixel grid.
  font_.setSubpixel(true);
  font_.setHinting(SkFontHinting::kNone);
  font_.setBaselineSnap(false);
  return font_;
}

int GfxFontSkia::getFontMetrics(GfxFontMetrics* metrics) {
  if (!typeface_ || metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < metricsCount_; ++i) {
    if (metrics_[i].size == size_) {
      *metrics = metrics_[i].metrics;
      return 0;
    }
  }
  GfxFontMetrics m{};
  // Skia measures colour fonts with y pointing down, so both signs are flipped: an ascent of -20.4
  // and a descent of 5.2 become 20 and -5, with height 25.
  if (hasColor()) {
    SkFontMetrics sk{};
    activateFont().getMetrics(&sk);
    m.descender = roundf(-sk.fDescent);
    m.ascender = roundf(-sk.fAscent);
    m.height = fabsf(m.ascender) + fabsf(m.descender);
  } else {
    int r = freetype_.getFontMetrics(&m);
    // A failure is returned before the cache is touched, so the next call tries again.
    if (r != 0) return r;
  }
  metrics_[metricsNext_] = {size_, m};
  // The index wraps around, so once the cache is full the oldest entry is overwritten.
  metricsNext_ = (metricsNext_ + 1) % kMetricsCache;
  if (metricsCount_ < kMetricsCache) ++metricsCount_;
  *metrics = m;
  return 0;
}

int GfxFontSkia::getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) {
  if (!typeface_ || metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < glyphCount_; ++i) {
    const GlyphEntry& e = glyphs_[i];
    // The three axis positions are part of the key, so a change of weight misses entries measured
    // before it.
    if (e.glyph == glyph && e.size == size_ && e.weight == axes_[0].current && e.width == axes_[1].current &&
        e.roundness == axes_[2].current) {
      *metrics = e.metrics;
      return 0;
    }
  }
  // Reached only on a cache miss, so a hit does not pay for rebuilding the font.
  const SkFont& font = activateFont();
  SkGlyphID id = static_cast<SkGlyphID>(glyph);
  SkRect bounds;
  float advance = 0;
  SkPaint paint;
  paint.setAntiAlias(true);
  font.getBounds(&id, 1, &bounds, &paint);
  font.getWidths(&id, 1, &advance);
  // Bounds have y pointing down, so a top of -23.3 becomes a bearing of 23.3 above the baseline.
  GfxGlyphMetrics m{advance, bounds.fLeft, -bounds.fTop, bounds.fRight - bounds.fLeft, bounds.fBottom - bounds.fTop};
  glyphs_[glyphNext_] = {glyph, size_, axes_[0].current, axes_[1].current, axes_[2].current, m};
  glyphNext_ = (glyphNext_ + 1) % kGlyphCache;
  if (glyphCount_ < kGlyphCache) ++glyphCount_;
  *metrics = m;
  return 0;
}

int GfxFontSkia::mapChar(uint32_t codePoint) {
  // -1 tells an unloaded font apart from 0, which means that the face has no glyph for the
  // character.
  if (!typeface_) return -1;
  // The size is arbitrary, as character mapping does not depend on it.
  SkFont font(typeface_, 12);
  return font.unicharToGlyph(static_cast<SkUnichar>(codePoint));
}

// ---------------------------------------------------------------------------
// The font manager

GfxFontManagerSkia::GfxFontManagerSkia(const GfxClientApi& client, gfx_font_release_func release, void* user)
    : GfxFontManagerBase(client, release, user) {
  // The library is set up before the slots are constructed, and the result is kept so that the
  // destructor undoes only a setup that succeeded.
  registered_ = library_.setupCommon(true, &client_) == 0;
  skiaManager_ = SkFontMgr_New_Custom_Empty();
  constructSlots(skiaManager_);
}

GfxFontManagerSkia::~GfxFontManagerSkia() {
  // The fonts are torn down before the library registration and the Skia manager they were built
  // with.
  teardown();
  if (registered_) library_.setupCommon(false, nullptr);
  skiaManager_ = nullptr;
}
