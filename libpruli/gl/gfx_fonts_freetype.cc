// The FreeType side of the engine fonts, bitmap fonts over atlas blocks.
#include "gl/gfx_fonts_freetype.h"

#include <string.h>

#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include FT_MODULE_H

using namespace gfx_font_axes;

namespace {

// Backs the engine's fonts with FreeType faces or with texture-atlas blocks. A process-wide
// library is counted by registration and allocates through a registered client, so a client must
// be registered before FreeType runs and until it has shut down. GfxFreetype owns one face and
// holds axis changes back until getFace applies them, while GfxFontFreetype adds the cached size
// and flags and the hooks for derived fonts. GfxFontAtlas answers the same font calls from a block
// it points to, scaling from a base size of 32.
constexpr int kMemoryFreetype = 7;

// The shared library and its registered clients. The table has no lock:
// fonts live on the engine thread.
struct SharedLibrary {
  // Null whenever count is zero.
  FT_Library library = nullptr;
  FT_MemoryRec_ memory{};
  // Copies of the callers' records, so a caller's own record need not outlive the registration.
  GfxClientApi clients[GfxFreetypeLibrary::kMaxRegistrations] = {};
  bool used[GfxFreetypeLibrary::kMaxRegistrations] = {};
  int count = 0;
};
SharedLibrary gShared;

// Picks the lowest used slot, looked up afresh on each allocation call.
const GfxClientApi* FirstClient() {
  for (int i = 0; i < GfxFreetypeLibrary::kMaxRegistrations; ++i) {
    if (gShared.used[i]) return &gShared.clients[i];
  }
  return nullptr;
}

void* FtAlloc(FT_Memory, long size) {
  const GfxClientApi* c = FirstClient();
  // Returning null is how a FreeType allocator reports that memory ran out.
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

}  // namespace

// ---------------------------------------------------------------------------
// The shared FreeType library

int GfxFreetypeLibrary::setupCommon(bool registerClient, const GfxClientApi* client) {
  if (registerClient) {
    // An object holds one registration at a time, remembered in slot_.
    if (slot_ >= 0 || client == nullptr) return PRULI_REPORT(kPruliInvalid);
    int free = -1;
    for (int i = 0; i < kMaxRegistrations && free < 0; ++i) {
      if (!gShared.used[i]) free = i;
    }
    if (free < 0) return PRULI_REPORT(kPruliNoMemory);
    // The client must be in the table before FT_New_Library, which already allocates through
    // FtAlloc.
    gShared.clients[free] = *client;
    gShared.used[free] = true;
    if (gShared.count == 0) {
      gShared.memory = FT_MemoryRec_{nullptr, FtAlloc, FtFree, FtRealloc};
      if (FT_New_Library(&gShared.memory, &gShared.library) != 0) {
        // Undoes the registration. count and slot_ have not been touched yet, so the object may
        // try again.
        gShared.used[free] = false;
        gShared.library = nullptr;
        return PRULI_REPORT(kPruliInvalid);
      }
      // FT_New_Library makes a library without modules; without this step there would be no font
      // drivers to open a face.
      FT_Add_Default_Modules(gShared.library);
    }
    ++gShared.count;
    slot_ = free;
    return 0;
  }
  if (slot_ < 0 || gShared.count == 0) return PRULI_REPORT(kPruliInvalid);
  if (--gShared.count == 0) {
    // FT_Done_Library is used because the memory record is static and not FreeType's to free. It
    // runs before the slot is released below, as FtFree still needs a client to hand the blocks
    // to.
    FT_Done_Library(gShared.library);
    gShared.library = nullptr;
  }
  gShared.used[slot_] = false;
  slot_ = -1;
  return 0;
}

// A registration takes precedence over a bound library.
FT_Library GfxFreetypeLibrary::library() const { return slot_ >= 0 ? gShared.library : bound_; }
FT_Library GfxFreetypeLibrary::get() { return gShared.library; }
int GfxFreetypeLibrary::registrations() { return gShared.count; }

// ---------------------------------------------------------------------------
// GfxFreetype

int GfxFreetype::loadFont(const char* path, int faceIndex) {
  // A second load is refused while a face is open; call reset first.
  if (path == nullptr || path[0] == '\0' || face_ != nullptr || library_ == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  FT_Error error = FT_New_Face(library_, path, faceIndex, &face_);
  if (error != 0) {
    face_ = nullptr;
    owner_->formatLog(0, "FT_New_Face error: %d", error);
    return kPruliInvalid;
  }
  return afterLoad();
}

// FreeType reads from the caller's bytes without copying them, so they must stay in place until
// reset closes the face.
int GfxFreetype::loadFont(const void* bytes, size_t size, int faceIndex) {
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF || face_ != nullptr || library_ == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  FT_Error error =
      FT_New_Memory_Face(library_, static_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(size), faceIndex, &face_);
  if (error != 0) {
    face_ = nullptr;
    owner_->formatLog(0, "FT_New_Memory_Face error: %d", error);
    return kPruliInvalid;
  }
  return afterLoad();
}

// Records the known axes of a variable font. A font without variations succeeds with supported_ at
// zero, which makes the axis calls answer kPruliNotSupported.
int GfxFreetype::afterLoad() {
  supported_ = 0;
  memset(axes_, 0, sizeof axes_);
  axes_[0].current = 400;
  if ((face_->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) == 0) return 0;
  FT_MM_Var* mm = nullptr;
  FT_Error error = FT_Get_MM_Var(face_, &mm);
  if (error != 0) {
    owner_->formatLog(0, "FT_Get_MM_Var error: %d", error);
    // The face is still open here; reset closes it.
    return kPruliInvalid;
  }
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    int bit = AxisBit(mm->axis[i].tag);
    // Axes with other tags are not recorded, and getFace keeps them at their defaults.
    if (bit == 0) continue;
    // The current value starts at the font's own default.
    axes_[AxisIndex(bit)] = {mm->axis[i].def, mm->axis[i].def, mm->axis[i].minimum, mm->axis[i].maximum};
    supported_ |= bit;
  }
  FT_Done_MM_Var(library_, mm);
  return 0;
}

void GfxFreetype::reset() {
  // The face must be closed while its library still exists, so reset comes before the library is
  // let go.
  if (face_ != nullptr) FT_Done_Face(face_);
  face_ = nullptr;
  supported_ = 0;
  axesChanged_ = false;
  memset(axes_, 0, sizeof axes_);
}

// Applies pending axis values first, so several setAxisValue calls cost one update. Code that
// depends on the axes should take the face from here and not from face_.
FT_Face GfxFreetype::getFace() {
  if (face_ != nullptr && axesChanged_) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face_, &mm) == 0) {
      FT_Fixed coords[16];
      FT_UInt n = mm->num_axis < 16 ? mm->num_axis : 16;
      for (FT_UInt i = 0; i < n; ++i) {
        int bit = AxisBit(mm->axis[i].tag);
        // FreeType takes the coordinates by position, so an axis unknown to this class still needs
        // a value in its place.
        coords[i] = bit != 0 ? axes_[AxisIndex(bit)].current : mm->axis[i].def;
      }
      FT_Set_Var_Design_Coordinates(face_, n, coords);
      FT_Done_MM_Var(library_, mm);
    }
    axesChanged_ = false;
  }
  return face_;
}

int GfxFreetype::setAxisValue(int axis, FT_Fixed value) {
  if (!KnownAxis(axis) || !isSupportedAxis(axis)) return kPruliNotSupported;
  GfxFontAxisRecord& a = axes_[AxisIndex(axis)];
  // Out-of-range values are clamped and still succeed: on an axis from 100 to 900, a request for
  // 1000 stores 900.
  FT_Fixed v = Clamp(value, a);
  // An unchanged value does not mark the face for another update.
  if (v != a.current) {
    a.current = v;
    axesChanged_ = true;
  }
  return 0;
}

int GfxFreetype::getAxisValues(int axis, FT_Fixed* defaultValue, FT_Fixed* minimum, FT_Fixed* maximum) const {
  // On this failure the outputs are left as they were, unlike in GfxFontFreetype::getAxisValues,
  // which writes zeros.
  if (!KnownAxis(axis) || !isSupportedAxis(axis)) return kPruliNotSupported;
  const GfxFontAxisRecord& a = axes_[AxisIndex(axis)];
  if (defaultValue != nullptr) *defaultValue = a.defaultValue;
  if (minimum != nullptr) *minimum = a.minimum;
  if (maximum != nullptr) *maximum = a.maximum;
  return 0;
}

int GfxFreetype::setFontSize(FT_F26Dot6 size) {
  if (face_ == nullptr) return PRULI_REPORT(kPruliInvalid);
  // At 72 dpi a point equals a pixel, so 12.5 pixels arrive as 800 in 26.6 units. A face with
  // bitmap strikes alone is accepted without setting a size.
  if (FT_IS_SCALABLE(face_) && FT_Set_Char_Size(face_, size, size, 72, 72) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

int GfxFreetype::getFontMetrics(GfxFontMetrics* metrics) {
  if (face_ == nullptr || metrics == nullptr) return PRULI_REPORT(kPruliInvalid);
  const FT_Size_Metrics& m = getFace()->size->metrics;
  // Rounds outward to whole pixels. An ascender of 650 (10.16 pixels) gives 713 / 64 = 11, and a
  // descender of -150 gives -213 / 64 = -3, as division truncates toward zero.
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
  // Vertical metrics are used just for a face that has them and lacks horizontal ones.
  bool horizontal = FT_HAS_HORIZONTAL(face) || !FT_HAS_VERTICAL(face);
  FT_Fixed linear = horizontal ? slot->linearHoriAdvance : slot->linearVertAdvance;
  FT_Pos advance = horizontal ? slot->metrics.horiAdvance : slot->metrics.vertAdvance;
  FT_Pos bx = horizontal ? slot->metrics.horiBearingX : slot->metrics.vertBearingX;
  FT_Pos by = horizontal ? slot->metrics.horiBearingY : slot->metrics.vertBearingY;
  // The linear advance is 16.16 and unhinted. When it is zero, the 26.6 advance is used, where 640
  // means 10 pixels.
  metrics->advance = linear > 0 ? linear / 65536.0f : advance / 64.0f;
  // A bearing of 650 becomes 11 here, while the X bearing below drops its fraction, so 100 becomes
  // 1.
  metrics->bearingY = static_cast<float>((by + 63) / 64);
  metrics->bearingX = static_cast<float>(bx / 64);
  return 0;
}

int GfxFreetype::getOS2TableInfo(int* weightClass) {
  if (face_ == nullptr || weightClass == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The table belongs to the face and must not be freed. Without a usable table the weight is
  // reported as 400.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  *weightClass = os2 != nullptr && os2->version != 0xFFFF ? os2->usWeightClass : 400;
  return 0;
}

int GfxFreetype::mapChar(uint32_t codePoint) {
  if (face_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  // Zero is FreeType's answer for a character the font lacks; -1 is kept for having no face.
  // Callers looking for a glyph should test for a value above zero.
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
  // With the size at zero, the next non-zero setFontSize reaches the new face instead of being
  // taken as unchanged.
  size_ = 0;
  scalable_ = color_ = false;
  return 0;
}

// Shared end of both loads. The derived font's hook runs before the flags are cached, and its
// failure closes the face again.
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

int GfxFontFreetype::loadFont(const char* path, int faceIndex) {
  return finishLoad(freetype_.loadFont(path, faceIndex));
}

int GfxFontFreetype::loadFont(const void* bytes, size_t size, int faceIndex) {
  return finishLoad(freetype_.loadFont(bytes, size, faceIndex));
}

int GfxFontFreetype::getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) {
  FT_Fixed d = 0, lo = 0, hi = 0;
  // Weight is the one axis offered at this level, though the face also tracks width and roundness.
  // For other axes the outputs become zero.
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
  // The negated comparison rejects NaN along with negative sizes.
  if (!(scaled >= 0) || scaled > 0x7FFFFFFF) return PRULI_REPORT(kPruliInvalid);
  // Truncates to 1/64 pixel: 12.3 x 64 = 787.2 becomes 787. Sizes that truncate to the same value
  // count as unchanged and do not reach onSizeChanged.
  FT_F26Dot6 fixed = static_cast<FT_F26Dot6>(scaled);
  if (fixed == size_) return 0;
  size_ = fixed;
  int r = freetype_.setFontSize(fixed);
  if (r != 0) return r;
  return onSizeChanged(fixed);
}

// ---------------------------------------------------------------------------
// GfxFontAtlas

int GfxFontAtlas::reset() {
  // Drops the reference without freeing the block, which stays the caller's.
  atlas_ = GfxTextureAtlas{nullptr, 0};
  return 0;
}

int GfxFontAtlas::loadFont(const char*, int) { return PRULI_REPORT(kPruliNotSupported); }

int GfxFontAtlas::loadFont(const void* bytes, size_t size, int) {
  // The atlas record holds its size in 32 bits, hence the upper bound.
  if (bytes == nullptr || size == 0 || size > 0xFFFFFFFFu) return PRULI_REPORT(kPruliInvalid);
  // The block is checked once here, so that a font never stands on bytes
  // the atlas reader refuses.
  GfxTextureAtlas atlas{static_cast<uint8_t*>(const_cast<void*>(bytes)), static_cast<uint32_t>(size)};
  GfxTextureData data;
  int count = 0;
  const uint32_t* codes = nullptr;
  const GfxTextureAtlasRect* rects = nullptr;
  int32_t* index = nullptr;
  // The outputs are discarded; the result code alone decides.
  int r = gfxGetAtlasData(&atlas, &data, &count, &codes, &rects, &index);
  if (r != 0) return r;
  // The block is pointed to, not copied, so it must outlive its use by this font. A refused block
  // leaves the previous atlas in place.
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
  // A glyph without a rectangle takes the metrics of entry 0; the call fails if that is missing
  // too.
  if (r != 0) r = gfxGetAtlasRect(&atlas_, 0, &rect);
  if (r != 0) return r;
  // Rectangles are measured at size 32, so at size 16 the scale is 0.5 and an advance of 20
  // becomes 10.
  float scale = size_ / 32.0f;
  *metrics = GfxGlyphMetrics{rect.advance * scale, rect.bearingX * scale, rect.bearingY * scale, rect.width * scale,
                             rect.height * scale};
  return 0;
}

int GfxFontAtlas::mapChar(uint32_t codePoint) {
  GfxTextureAtlasRect rect;
  // The code point itself serves as the glyph number, which getGlyphMetrics looks up again. Zero
  // means that the atlas is empty or lacks the character.
  return atlas_.block != nullptr && gfxGetAtlasRect(&atlas_, codePoint, &rect) == 0 ? static_cast<int>(codePoint) : 0;
}
