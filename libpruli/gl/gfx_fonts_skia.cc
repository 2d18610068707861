// Engine fonts on FreeType and Skia, bitmap fonts over atlas blocks, and the
// font manager.
#include "gl/gfx_fonts_skia.h"

#include <math.h>
#include <string.h>

#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include FT_MODULE_H

#include "include/core/SkFontArguments.h"
#include "include/core/SkFontMetrics.h"
#include "include/core/SkPaint.h"
#include "include/ports/SkFontMgr_empty.h"
#include "log/log.h"

extern "C" void gfx_fonts_skia_function(void) {}

namespace {

constexpr FT_ULong kTagWeight = FT_MAKE_TAG('w', 'g', 'h', 't');
constexpr FT_ULong kTagWidth = FT_MAKE_TAG('w', 'd', 't', 'h');
constexpr FT_ULong kTagRound = FT_MAKE_TAG('R', 'O', 'N', 'D');
constexpr int kMemoryFreetype = 7;

// The shared library and its registered clients. The table has no lock:
// fonts live on the engine thread.
struct SharedLibrary {
  FT_Library library = nullptr;
  FT_MemoryRec_ memory{};
  GfxClientApi clients[GfxFreetypeLibrary::kMaxRegistrations] = {};
  bool used[GfxFreetypeLibrary::kMaxRegistrations] = {};
  int count = 0;
};
SharedLibrary gShared;

const GfxClientApi* FirstClient() {
  for (int i = 0; i < GfxFreetypeLibrary::kMaxRegistrations; ++i) {
    if (gShared.used[i]) return &gShared.clients[i];
  }
  return nullptr;
}

void* FtAlloc(FT_Memory, long size) {
  const GfxClientApi* c = FirstClient();
  if (c == nullptr || c->allocate == nullptr || size <= 0 || size > 0x7FFFFFFF) return nullptr;
  return c->allocate(kMemoryFreetype, static_cast<uint32_t>(size), c->user);
}

void FtFree(FT_Memory, void* block) {
  const GfxClientApi* c = FirstClient();
  if (c != nullptr && c->free != nullptr && block != nullptr) c->free(block, c->user);
}

void* FtRealloc(FT_Memory, long, long size, void* block) {
  const GfxClientApi* c = FirstClient();
  if (c == nullptr || c->reallocate == nullptr || size <= 0 || size > 0x7FFFFFFF) return nullptr;
  return c->reallocate(kMemoryFreetype, block, static_cast<uint32_t>(size), c->user);
}

int AxisBit(FT_ULong tag) {
  return tag == kTagWeight ? GfxFontAxisWeight
         : tag == kTagWidth ? GfxFontAxisWidth
         : tag == kTagRound ? GfxFontAxisRoundness
                            : 0;
}
int AxisIndex(int bit) { return bit == GfxFontAxisWeight ? 0 : bit == GfxFontAxisWidth ? 1 : 2; }
bool KnownAxis(int axis) {
  return axis == GfxFontAxisWeight || axis == GfxFontAxisWidth || axis == GfxFontAxisRoundness;
}

FT_Fixed Clamp(FT_Fixed v, const GfxFontAxisRecord& a) { return v < a.minimum ? a.minimum : v > a.maximum ? a.maximum : v; }

FT_Fixed ToFixed(float value) {
  double v = static_cast<double>(value) * 65536.0;
  if (!(v > -2147483647.0)) return -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<FT_Fixed>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared FreeType library

int GfxFreetypeLibrary::setupCommon(bool registerClient, const GfxClientApi* client) {
  if (registerClient) {
    if (slot_ >= 0 || client == nullptr) return PRULI_REPORT(kPruliInvalid);
    int free = -1;
    for (int i = 0; i < kMaxRegistrations && free < 0; ++i) {
      if (!gShared.used[i]) free = i;
    }
    if (free < 0) return PRULI_REPORT(kPruliNoMemory);
    gShared.clients[free] = *client;
    gShared.used[free] = true;
    if (gShared.count == 0) {
      gShared.memory = FT_MemoryRec_{nullptr, FtAlloc, FtFree, FtRealloc};
      if (FT_New_Library(&gShared.memory, &gShared.library) != 0) {
        gShared.used[free] = false;
        gShared.library = nullptr;
        return PRULI_REPORT(kPruliInvalid);
      }
      FT_Add_Default_Modules(gShared.library);
    }
    ++gShared.count;
    slot_ = free;
    return 0;
  }
  if (slot_ < 0 || gShared.count == 0) return PRULI_REPORT(kPruliInvalid);
  if (--gShared.count == 0) {
    FT_Done_Library(gShared.library);
    gShared.library = nullptr;
  }
  gShared.used[slot_] = false;
  slot_ = -1;
  return 0;
}

FT_Library GfxFreetypeLibrary::get() { return gShared.library; }
int GfxFreetypeLibrary::registrations() { return gShared.count; }

// ---------------------------------------------------------------------------
// GfxFreetype

int GfxFreetype::loadFont(const char* path, int faceIndex) {
  if (path == nullptr || path[0] == '\0' || face_ != nullptr || GfxFreetypeLibrary::get() == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  FT_Error error = FT_New_Face(GfxFreetypeLibrary::get(), path, faceIndex, &face_);
  if (error != 0) {
    face_ = nullptr;
    owner_->formatLog(0, "FT_New_Face error: %d", error);
    return kPruliInvalid;
  }
  return afterLoad();
}

int GfxFreetype::loadFont(const void* bytes, size_t size, int faceIndex) {
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF || face_ != nullptr ||
      GfxFreetypeLibrary::get() == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  FT_Error error = FT_New_Memory_Face(GfxFreetypeLibrary::get(), static_cast<const FT_Byte*>(bytes),
                                      static_cast<FT_Long>(size), faceIndex, &face_);
  if (error != 0) {
    face_ = nullptr;
    owner_->formatLog(0, "FT_New_Memory_Face error: %d", error);
    return kPruliInvalid;
  }
  return afterLoad();
}

int GfxFreetype::afterLoad() {
  supported_ = 0;
  memset(axes_, 0, sizeof axes_);
  axes_[0].current = 400;
  if ((face_->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) == 0) return 0;
  FT_MM_Var* mm = nullptr;
  FT_Error error = FT_Get_MM_Var(face_, &mm);
  if (error != 0) {
    owner_->formatLog(0, "FT_Get_MM_Var error: %d", error);
    return kPruliInvalid;
  }
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    int bit = AxisBit(mm->axis[i].tag);
    if (bit == 0) continue;
    axes_[AxisIndex(bit)] = {mm->axis[i].def, mm->axis[i].def, mm->axis[i].minimum, mm->axis[i].maximum};
    supported_ |= bit;
  }
  FT_Done_MM_Var(GfxFreetypeLibrary::get(), mm);
  return 0;
}

void GfxFreetype::reset() {
  if (face_ != nullptr) FT_Done_Face(face_);
  face_ = nullptr;
  supported_ = 0;
  axesChanged_ = false;
  memset(axes_, 0, sizeof axes_);
}

FT_Face GfxFreetype::getFace() {
  if (face_ != nullptr && axesChanged_) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face_, &mm) == 0) {
      FT_Fixed coords[16];
      FT_UInt n = mm->num_axis < 16 ? mm->num_axis : 16;
      for (FT_UInt i = 0; i < n; ++i) {
        int bit = AxisBit(mm->axis[i].tag);
        coords[i] = bit != 0 ? axes_[AxisIndex(bit)].current : mm->axis[i].def;
      }
      FT_Set_Var_Design_Coordinates(face_, n, coords);
      FT_Done_MM_Var(GfxFreetypeLibrary::get(), mm);
    }
    axesChanged_ = false;
  }
  return face_;
}

int GfxFreetype::setAxisValue(int axis, FT_Fixed value) {
  if (!KnownAxis(axis) || !isSupportedAxis(axis)) return kPruliNotSupported;
  GfxFontAxisRecord& a = axes_[AxisIndex(axis)];
  FT_Fixed v = Clamp(value, a);
  if (v != a.current) {
    a.current = v;
    axesChanged_ = true;
  }
  return 0;
}

int GfxFreetype::getAxisValues(int axis, FT_Fixed* defaultValue, FT_Fixed* minimum, FT_Fixed* maximum) const {
  if (!KnownAxis(axis) || !isSupportedAxis(axis)) return kPruliNotSupported;
  const GfxFontAxisRecord& a = axes_[AxisIndex(axis)];
  if (defaultValue != nullptr) *defaultValue = a.defaultValue;
  if (minimum != nullptr) *minimum = a.minimum;
  if (maximum != nullptr) *maximum = a.maximum;
  return 0;
}

int GfxFreetype::setFontSize(FT_F26Dot6 size) {
  if (face_ == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (FT_IS_SCALABLE(face_) && FT_Set_Char_Size(face_, size, size, 72, 72) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

int GfxFreetype::getFontMetrics(GfxFontMetrics* metrics) {
  if (face_ == nullptr || metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  const FT_Size_Metrics& m = getFace()->size->metrics;
  metrics->ascender = static_cast<float>((m.ascender + 63) / 64);
  metrics->descender = static_cast<float>((m.descender - 63) / 64);
  metrics->height = static_cast<float>((m.height + 63) / 64);
  return 0;
}

int GfxFreetype::getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) {
  if (face_ == nullptr || metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  FT_Face face = getFace();
  *metrics = GfxGlyphMetrics{};
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return PRULI_REPORT(kPruliInvalid);
  const FT_GlyphSlot slot = face->glyph;
  metrics->width = static_cast<float>(slot->bitmap.width);
  metrics->height = static_cast<float>(slot->bitmap.rows);
  bool horizontal = FT_HAS_HORIZONTAL(face) || !FT_HAS_VERTICAL(face);
  FT_Fixed linear = horizontal ? slot->linearHoriAdvance : slot->linearVertAdvance;
  FT_Pos advance = horizontal ? slot->metrics.horiAdvance : slot->metrics.vertAdvance;
  FT_Pos bx = horizontal ? slot->metrics.horiBearingX : slot->metrics.vertBearingX;
  FT_Pos by = horizontal ? slot->metrics.horiBearingY : slot->metrics.vertBearingY;
  metrics->advance = linear > 0 ? linear / 65536.0f : advance / 64.0f;
  metrics->bearingY = static_cast<float>((by + 63) / 64);
  metrics->bearingX = static_cast<float>(bx / 64);
  return 0;
}

int GfxFreetype::getOS2TableInfo(int* weightClass) {
  if (face_ == nullptr || weightClass == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  *weightClass = os2 != nullptr && os2->version != 0xFFFF ? os2->usWeightClass : 400;
  return 0;
}

int GfxFreetype::mapChar(uint32_t codePoint) {
  if (face_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  return static_cast<int>(FT_Get_Char_Index(face_, codePoint));
}

bool GfxFreetype::isScalable() {
  if (face_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  return FT_IS_SCALABLE(face_);
}

bool GfxFreetype::hasColor() {
  if (face_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  return FT_HAS_COLOR(face_);
}

// ---------------------------------------------------------------------------
// GfxFontFreetype

int GfxFontFreetype::reset() {
  freetype_.reset();
  size_ = 0;
  scalable_ = color_ = false;
  return 0;
}

int GfxFontFreetype::finishLoad(int result) {
  if (result != 0) return result;
  int loaded = onFontLoaded();
  if (loaded != 0) {
    reset();
    return loaded;
  }
  scalable_ = freetype_.isScalable();
  color_ = freetype_.hasColor();
  return 0;
}

int GfxFontFreetype::loadFont(const char* path, int faceIndex) { return finishLoad(freetype_.loadFont(path, faceIndex)); }

int GfxFontFreetype::loadFont(const void* bytes, size_t size, int faceIndex) {
  return finishLoad(freetype_.loadFont(bytes, size, faceIndex));
}

int GfxFontFreetype::getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) {
  FT_Fixed d = 0, lo = 0, hi = 0;
  int r = axis == GfxFontAxisWeight ? freetype_.getAxisValues(axis, &d, &lo, &hi) : kPruliNotSupported;
  if (defaultValue != nullptr) *defaultValue = d / 65536.0f;
  if (minimum != nullptr) *minimum = lo / 65536.0f;
  if (maximum != nullptr) *maximum = hi / 65536.0f;
  return r;
}

int GfxFontFreetype::setAxisValue(int axis, float value) {
  if (axis != GfxFontAxisWeight) return kPruliNotSupported;
  return freetype_.setAxisValue(axis, ToFixed(value));
}

int GfxFontFreetype::setFontSize(float size) {
  double scaled = static_cast<double>(size) * 64.0;
  if (!(scaled >= 0) || scaled > 0x7FFFFFFF) return PRULI_REPORT(kPruliInvalid);
  FT_F26Dot6 fixed = static_cast<FT_F26Dot6>(scaled);
  if (fixed == size_) return 0;
  size_ = fixed;
  int r = freetype_.setFontSize(fixed);
  if (r != 0) return r;
  return onSizeChanged(fixed);
}

// ---------------------------------------------------------------------------
// GfxFontSkia

void GfxFontSkia::clearCaches() {
  metricsCount_ = metricsNext_ = glyphCount_ = glyphNext_ = 0;
}

int GfxFontSkia::reset() {
  typeface_ = nullptr;
  font_ = SkFont();
  clearCaches();
  memset(axes_, 0, sizeof axes_);
  supported_ = 0;
  variationChanged_ = false;
  return GfxFontFreetype::reset();
}

int GfxFontSkia::loadFont(const char* path, int faceIndex) {
  if (path == nullptr || path[0] == '\0' || !manager_ || typeface_) return PRULI_REPORT(kPruliInvalid);
  typeface_ = manager_->makeFromFile(path, faceIndex);
  if (!typeface_) return PRULI_REPORT(kPruliInvalid);
  int r = GfxFontFreetype::loadFont(path, faceIndex);
  if (r != 0) {
    typeface_ = nullptr;
    return PRULI_REPORT(r);
  }
  return initialiseVariableFont();
}

int GfxFontSkia::loadFont(const void* bytes, size_t size, int faceIndex) {
  if (bytes == nullptr || size == 0 || !manager_ || typeface_) return PRULI_REPORT(kPruliInvalid);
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
  for (int i = 0; i < n && i < 16; ++i) {
    int bit = AxisBit(coords[i].axis);
    if (bit == 0) continue;
    FT_Fixed v = ToFixed(coords[i].value);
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
  if (defaultValue != nullptr) *defaultValue = a.defaultValue / 65536.0f;
  if (minimum != nullptr) *minimum = a.minimum / 65536.0f;
  if (maximum != nullptr) *maximum = a.maximum / 65536.0f;
  return ok ? 0 : kPruliNotSupported;
}

int GfxFontSkia::setAxisValue(int axis, float value) {
  if (!KnownAxis(axis) || (supported_ & axis) == 0) return kPruliNotSupported;
  GfxFontAxisRecord& a = axes_[AxisIndex(axis)];
  FT_Fixed v = Clamp(ToFixed(value), a);
  if (v != a.current) {
    a.current = v;
    variationChanged_ = true;
  }
  if (axis == GfxFontAxisWeight) freetype_.setAxisValue(axis, v);
  return 0;
}

const SkFont& GfxFontSkia::activateFont() {
  if (variationChanged_ && typeface_) {
    const SkFontArguments::VariationPosition::Coordinate coords[3] = {
        {SkSetFourByteTag('w', 'g', 'h', 't'), axes_[0].current / 65536.0f},
        {SkSetFourByteTag('w', 'd', 't', 'h'), axes_[1].current / 65536.0f},
        {SkSetFourByteTag('R', 'O', 'N', 'D'), axes_[2].current / 65536.0f}};
    sk_sp<SkTypeface> clone = typeface_->makeClone(SkFontArguments().setVariationDesignPosition({coords, 3}));
    if (clone) typeface_ = clone;
    variationChanged_ = false;
  }
  font_ = SkFont(typeface_, size_ / 64.0f);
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
  if (hasColor()) {
    SkFontMetrics sk{};
    activateFont().getMetrics(&sk);
    m.descender = roundf(-sk.fDescent);
    m.ascender = roundf(-sk.fAscent);
    m.height = fabsf(m.ascender) + fabsf(m.descender);
  } else {
    int r = freetype_.getFontMetrics(&m);
    if (r != 0) return r;
  }
  metrics_[metricsNext_] = {size_, m};
  metricsNext_ = (metricsNext_ + 1) % kMetricsCache;
  if (metricsCount_ < kMetricsCache) ++metricsCount_;
  *metrics = m;
  return 0;
}

int GfxFontSkia::getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) {
  if (!typeface_ || metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < glyphCount_; ++i) {
    const GlyphEntry& e = glyphs_[i];
    if (e.glyph == glyph && e.size == size_ && e.weight == axes_[0].current && e.width == axes_[1].current &&
        e.roundness == axes_[2].current) {
      *metrics = e.metrics;
      return 0;
    }
  }
  const SkFont& font = activateFont();
  SkGlyphID id = static_cast<SkGlyphID>(glyph);
  SkRect bounds;
  float advance = 0;
  SkPaint paint;
  paint.setAntiAlias(true);
  font.getBounds(&id, 1, &bounds, &paint);
  font.getWidths(&id, 1, &advance);
  GfxGlyphMetrics m{advance, bounds.fLeft, -bounds.fTop, bounds.fRight - bounds.fLeft, bounds.fBottom - bounds.fTop};
  glyphs_[glyphNext_] = {glyph, size_, axes_[0].current, axes_[1].current, axes_[2].current, m};
  glyphNext_ = (glyphNext_ + 1) % kGlyphCache;
  if (glyphCount_ < kGlyphCache) ++glyphCount_;
  *metrics = m;
  return 0;
}

int GfxFontSkia::mapChar(uint32_t codePoint) {
  if (!typeface_) return -1;
  SkFont font(typeface_, 12);
  return font.unicharToGlyph(static_cast<SkUnichar>(codePoint));
}

// ---------------------------------------------------------------------------
// GfxFontAtlas

int GfxFontAtlas::reset() {
  atlas_ = GfxTextureAtlas{nullptr, 0};
  return 0;
}

int GfxFontAtlas::loadFont(const char*, int) { return PRULI_REPORT(kPruliNotSupported); }

int GfxFontAtlas::loadFont(const void* bytes, size_t size, int) {
  if (bytes == nullptr || size == 0 || size > 0xFFFFFFFFu) return PRULI_REPORT(kPruliInvalid);
  // The block is checked once here, so that a font never stands on bytes
  // the atlas reader refuses.
  GfxTextureAtlas atlas{static_cast<uint8_t*>(const_cast<void*>(bytes)), static_cast<uint32_t>(size)};
  GfxTextureData data;
  int count = 0;
  const uint32_t* codes = nullptr;
  const GfxTextureAtlasRect* rects = nullptr;
  int32_t* index = nullptr;
  int r = gfxGetAtlasData(&atlas, &data, &count, &codes, &rects, &index);
  if (r != 0) return r;
  atlas_ = atlas;
  return 0;
}

int GfxFontAtlas::getAxisValues(int, float* defaultValue, float* minimum, float* maximum) {
  if (defaultValue != nullptr) *defaultValue = 0;
  if (minimum != nullptr) *minimum = 0;
  if (maximum != nullptr) *maximum = 0;
  return kPruliNotSupported;
}

int GfxFontAtlas::getFontMetrics(GfxFontMetrics* metrics) {
  if (metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  *metrics = GfxFontMetrics{-7, 0, 32};
  return 0;
}

int GfxFontAtlas::getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) {
  if (metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  *metrics = GfxGlyphMetrics{};
  GfxTextureAtlasRect rect;
  int r = gfxGetAtlasRect(&atlas_, glyph, &rect);
  if (r != 0) r = gfxGetAtlasRect(&atlas_, 0, &rect);
  if (r != 0) return r;
  float scale = size_ / 32.0f;
  *metrics = GfxGlyphMetrics{rect.advance * scale, rect.bearingX * scale, rect.bearingY * scale, rect.width * scale,
                             rect.height * scale};
  return 0;
}

int GfxFontAtlas::mapChar(uint32_t codePoint) {
  GfxTextureAtlasRect rect;
  return atlas_.block != nullptr && gfxGetAtlasRect(&atlas_, codePoint, &rect) == 0 ? static_cast<int>(codePoint)
                                                                                    : 0;
}

// ---------------------------------------------------------------------------
// The font manager

GfxFontManagerSkia::GfxFontManagerSkia(const GfxClientApi& client, gfx_font_release_func release, void* user)
    : gfxfontmanager(client), release_(release), releaseUser_(user) {
  registered_ = library_.setupCommon(true, &client_) == 0;
  skiaManager_ = SkFontMgr_New_Custom_Empty();
  for (auto& slot : fonts_) slot.construct(client, skiaManager_);
  for (auto& slot : atlases_) slot.construct(client);
}

GfxFontManagerSkia::~GfxFontManagerSkia() {
  reset();
  for (auto& slot : fonts_) slot.destroy();
  for (auto& slot : atlases_) slot.destroy();
  if (registered_) library_.setupCommon(false, nullptr);
  skiaManager_ = nullptr;
}

void GfxFontManagerSkia::release(gfxfont* font) {
  if (release_ != nullptr) release_(font, releaseUser_);
}

int GfxFontManagerSkia::reset() {
  for (auto& slot : fonts_) {
    if (slot.isUsed()) release(slot.font());
    slot.reset(this);
  }
  for (auto& slot : atlases_) {
    if (slot.isUsed()) release(slot.font());
    slot.reset(this);
  }
  return 0;
}

Graphics::Asset GfxFontManagerSkia::getHandleFromId(uint32_t id) {
  for (auto& slot : fonts_) {
    if (slot.isUsed() && slot.asset.generation == id) return slot.asset;
  }
  for (auto& slot : atlases_) {
    if (slot.isUsed() && slot.asset.generation == id) return slot.asset;
  }
  return Graphics::Asset{};
}

gfxfont* GfxFontManagerSkia::getFont(const Graphics::Asset& asset) {
  if (asset.kind == kGfxAssetFont) {
    if (asset.index < kSlots && fonts_[asset.index].isUsed() && fonts_[asset.index].asset == asset) {
      return fonts_[asset.index].font();
    }
  } else if (asset.kind == kGfxAssetAtlasFont) {
    if (asset.index < kSlots && atlases_[asset.index].isUsed() && atlases_[asset.index].asset == asset) {
      return atlases_[asset.index].font();
    }
  } else {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  PRULI_REPORT(kPruliNotFound);
  return nullptr;
}

int GfxFontManagerSkia::deleteFont(const Graphics::Asset& asset) {
  gfxfont* font = getFont(asset);
  if (font == nullptr) return kPruliNotFound;
  release(font);
  if (asset.kind == kGfxAssetFont) {
    fonts_[asset.index].reset(this);
  } else {
    atlases_[asset.index].reset(this);
  }
  return 0;
}

template <typename Load>
Graphics::Asset GfxFontManagerSkia::loadOutline(uint32_t id, uint8_t tag, Load load) {
  Graphics::Asset existing = getHandleFromId(id);
  if (existing.kind != 0) return existing;
  for (int i = 0; i < kSlots; ++i) {
    auto& slot = fonts_[i];
    if (slot.isUsed()) continue;
    if (!registered_ || GfxFreetypeLibrary::get() == nullptr) {
      formatLog(0, "Font id: %d asset init failed", static_cast<int>(id));
      return Graphics::Asset{};
    }
    if (load(slot.font()) != 0) {
      formatLog(0, "Font id: %d load failed", static_cast<int>(id));
      slot.reset(this);
      return Graphics::Asset{};
    }
    slot.asset = {0, tag, GfxIdSkia, kGfxAssetFont, static_cast<uint16_t>(i), id};
    return slot.asset;
  }
  formatLog(0, "Font id: %d no free font slots available", static_cast<int>(id));
  return Graphics::Asset{};
}

Graphics::Asset GfxFontManagerSkia::loadFont(uint32_t id, uint8_t tag, const char* path, int faceIndex) {
  return loadOutline(id, tag, [&](GfxFontSkia* font) { return font->loadFont(path, faceIndex); });
}

Graphics::Asset GfxFontManagerSkia::loadFont(uint32_t id, uint8_t tag, const void* bytes, size_t size,
                                             int faceIndex) {
  return loadOutline(id, tag, [&](GfxFontSkia* font) { return font->loadFont(bytes, size, faceIndex); });
}

Graphics::Asset GfxFontManagerSkia::loadAtlas(uint32_t id, uint8_t tag, const void* bytes, size_t size) {
  Graphics::Asset existing = getHandleFromId(id);
  if (existing.kind != 0) return existing;
  for (int i = 0; i < kSlots; ++i) {
    auto& slot = atlases_[i];
    if (slot.isUsed()) continue;
    if (slot.font()->loadFont(bytes, size, 0) != 0) {
      formatLog(0, "Font id: %d load failed", static_cast<int>(id));
      slot.reset(this);
      return Graphics::Asset{};
    }
    slot.asset = {0, tag, GfxIdSkia, kGfxAssetAtlasFont, static_cast<uint16_t>(i), id};
    return slot.asset;
  }
  formatLog(0, "Font id: %d no free font slots available", static_cast<int>(id));
  return Graphics::Asset{};
}

gfxfont* GfxFontManagerSkia::getFontWithUnicode(uint32_t codePoint, int* glyph) {
  for (auto& slot : fonts_) {
    if (!slot.isUsed() || slot.font()->isEmpty()) continue;
    int g = slot.font()->mapChar(codePoint);
    if (g > 0) {
      if (glyph != nullptr) *glyph = g;
      return slot.font();
    }
  }
  for (auto& slot : atlases_) {
    if (!slot.isUsed() || slot.font()->isEmpty()) continue;
    int g = slot.font()->mapChar(codePoint);
    if (g > 0) {
      if (glyph != nullptr) *glyph = g;
      return slot.font();
    }
  }
  return nullptr;
}

bool GfxFontManagerSkia::isFull() {
  for (auto& slot : fonts_) {
    if (!slot.isUsed()) return false;
  }
  return true;
}
