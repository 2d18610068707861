// Typefaces, fonts and the renderer's FreeType state.
#include "lumet/font.h"

#include <stdlib.h>
#include <string.h>

#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include FT_MODULE_H

#include "lumet/log.h"
#include "lumet/path.h"

namespace lumet {

namespace {

// Builds typefaces from font bytes or an existing FreeType face, holds a font's size and axis
// values, and turns text into glyphs, metrics, kerning and advances. The font queries go through
// one FreeTypeState, which keeps a single active face and remembers the typeface id, size and axis
// values applied to it. activateFont() brings that face to the requested font and redoes just the
// parts that differ, so a returned face fits that font until the next activation. InstallMemory()
// has to come before the first use of Instance(), which creates the library.
constexpr FT_ULong kAxisTags[SkTypeface::kAxisCount] = {
    FT_MAKE_TAG('w', 'g', 'h', 't'), FT_MAKE_TAG('w', 'd', 't', 'h'),
    FT_MAKE_TAG('R', 'O', 'N', 'D'), FT_MAKE_TAG('o', 'p', 's', 'z')};

// The result indexes kAxisTags, a typeface's ranges_ and a font's axis_, which share one order;
// the flag of index a is the bit 1 << a.
int AxisIndex(uint8_t axis) {
  switch (axis) {
    case SkTypeface::kWeightAxis:
      return 0;
    case SkTypeface::kWidthAxis:
      return 1;
    case SkTypeface::kRoundnessAxis:
      return 2;
    case SkTypeface::kOpticalSizeAxis:
      return 3;
    default:
      return -1;
  }
}

uint16_t FromFixed(FT_Fixed v) {
  long whole = (v + 0x8000) >> 16;
  return static_cast<uint16_t>(whole < 0 ? 0 : whole > 0xFFFF ? 0xFFFF : whole);
}

// The next code point of the text, or -1 at its end (or a cut sequence).
int32_t NextCodepoint(const uint8_t* text, size_t length, SkTextEncoding encoding, size_t* at) {
  size_t i = *at;
  switch (encoding) {
    case SkTextEncoding::kUTF8: {
      if (i >= length) return -1;
      int n = UTF8CodepointBytes(text[i]);
      // A cut sequence leaves *at alone, so the caller's consumed count stops before it.
      if (i + static_cast<size_t>(n) > length) return -1;
      static constexpr uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      // The mask strips the length bits from the lead byte: E2 82 AC starts as 2, then 82, then
      // 20AC (hex). A byte of 0x80 or more that counts as a sequence of one becomes U+FFFD.
      int32_t c = (n == 1 && text[i] >= 0x80) ? 0xFFFD : text[i] & kLeadMask[n];
      for (int k = 1; k < n; ++k) c = (c << 6) | (text[i + static_cast<size_t>(k)] & 0x3F);
      *at = i + static_cast<size_t>(n);
      return c;
    }
    case SkTextEncoding::kUTF16: {
      if (i + 2 > length) return -1;
      uint16_t u;
      memcpy(&u, text + i, 2);
      *at = i + 2;
      if (UTF16IsSurrogatePairStart(u) && i + 4 > length) return -1;  // its pair is cut off
      if (UTF16IsSurrogatePairStart(u)) {
        uint16_t low;
        memcpy(&low, text + i + 2, 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          *at = i + 4;
          // Each half carries 10 bits: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex). A lead
          // unit followed by something else is returned on its own.
          return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
      }
      return u;
    }
    case SkTextEncoding::kUTF32: {
      if (i + 4 > length) return -1;
      uint32_t c;
      memcpy(&c, text + i, 4);
      *at = i + 4;
      // The top bit is dropped, as a negative result would read as the end of the text.
      return static_cast<int32_t>(c & 0x7FFFFFFF);
    }
    case SkTextEncoding::kGlyphID: {
      if (i + 2 > length) return -1;
      uint16_t g;
      memcpy(&g, text + i, 2);
      *at = i + 2;
      return g;
    }
  }
  return -1;
}

// Scales font units to pixels at the font's size.
float Scale(const FT_Face face, float size, long units) {
  return face->units_per_EM != 0 ? static_cast<float>(units) * size / face->units_per_EM : 0;
}

}  // namespace

// --- Typefaces -------------------------------------------------------------

uint32_t SkTypeface::NextID() {
  // 0 is skipped on wrap-around because FreeTypeState uses it for no active typeface.
  static uint32_t next = 1;
  uint32_t id = next++;
  if (next == 0) next = 1;
  return id;
}

// The face is opened just to check the data and read the axes, then closed; activateFont() opens
// its own later. The bytes are kept by pointer, not copied, so they must outlive the typeface. On
// failure a default typeface comes back, without an id from NextID().
SkTypeface SkTypeface::MakeFromTTF(const uint8_t* bytes, size_t size, int index) {
  SkTypeface t;
  FT_Library library = FreeTypeState::Instance().library();
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF || library == nullptr) return t;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), index, &face) != 0) return t;
  t.ttf_ = bytes;
  t.ttfSize_ = size;
  t.index_ = index;
  t.readAxes(face);
  FT_Done_Face(face);
  t.id_ = NextID();
  return t;
}

SkTypeface SkTypeface::MakeFromFace(FT_Face face) {
  SkTypeface t;
  if (face == nullptr) return t;
  t.face_ = face;
  t.index_ = static_cast<int>(face->face_index & 0xFFFF);
  t.readAxes(face);
  t.id_ = NextID();
  return t;
}

// Clearing first means that a face without variations, or one whose axes cannot be read, ends up
// with no axes. Axes with tags other than those in kAxisTags are passed over.
void SkTypeface::readAxes(FT_Face face) {
  axes_ = 0;
  memset(ranges_, 0, sizeof ranges_);
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    for (int a = 0; a < kAxisCount; ++a) {
      if (mm->axis[i].tag != kAxisTags[a]) continue;
      axes_ |= static_cast<uint8_t>(1u << a);
      ranges_[a] = {FromFixed(mm->axis[i].minimum), FromFixed(mm->axis[i].def),
                    FromFixed(mm->axis[i].maximum)};
    }
  }
  FT_Done_MM_Var(face->glyph->library, mm);
}

SkTypeface::AxisRange SkTypeface::range(uint8_t axis) const {
  int i = AxisIndex(axis);
  return i >= 0 && hasAxis(axis) ? ranges_[i] : AxisRange{};
}

// --- Fonts -----------------------------------------------------------------

SkFont::SkFont(const SkTypeface* typeface, float size) : typeface_(typeface), size_(size) {
  if (typeface == nullptr) return;
  for (int a = 0; a < SkTypeface::kAxisCount; ++a) {
    uint8_t flag = static_cast<uint8_t>(1u << a);
    if (typeface->hasAxis(flag)) axis_[a] = typeface->range(flag).defaultValue;
  }
}

// An axis the typeface lacks is logged and the font left unchanged; otherwise the value is
// clamped, so 950 on a 100 to 900 axis is stored as 900.
void SkFont::setAxis(uint8_t axis, int index, uint16_t value, const char* message) {
  if (typeface_ == nullptr || !typeface_->hasAxis(axis)) {
    LogError(message, typeface_ != nullptr ? static_cast<unsigned>(typeface_->id()) : 0u);
    return;
  }
  SkTypeface::AxisRange r = typeface_->range(axis);
  axis_[index] = value < r.minimum ? r.minimum : value > r.maximum ? r.maximum : value;
}

void SkFont::setWeight(uint16_t value) {
  setAxis(SkTypeface::kWeightAxis, 0, value, "Unable to setWeight for typeface (%u)");
}
void SkFont::setWidth(uint16_t value) {
  setAxis(SkTypeface::kWidthAxis, 1, value, "Unable to setWidth for typeface (%u)");
}
void SkFont::setRoundness(uint16_t value) {
  setAxis(SkTypeface::kRoundnessAxis, 2, value, "Unable to setRoundness for typeface (%u)");
}
void SkFont::setOpticalSize(uint16_t value) {
  setAxis(SkTypeface::kOpticalSizeAxis, 3, value, "Unable to setOpticalSize for typeface (%u)");
}

bool SkFont::getMetrics(SkFontMetrics* metrics) const {
  return FreeTypeState::Instance().getMetrics(*this, metrics);
}

int SkFont::textToGlyphs(const void* text, size_t byteLength, SkTextEncoding encoding,
                         SkGlyphID glyphs[], int capacity, size_t* consumed) const {
  if (consumed != nullptr) *consumed = 0;
  if (static_cast<uint8_t>(encoding) > static_cast<uint8_t>(SkTextEncoding::kGlyphID))
    AssertFailed("Crash: Invalid text encoding");
  if (text == nullptr || glyphs == nullptr || capacity <= 0) return 0;
  if (encoding != SkTextEncoding::kGlyphID &&
      FreeTypeState::Instance().activateFont(*this) == nullptr)
    return 0;
  const auto* bytes = static_cast<const uint8_t*>(text);
  size_t at = 0;
  int count = 0;
  while (count < capacity) {
    int32_t c = NextCodepoint(bytes, byteLength, encoding, &at);
    if (c < 0) break;
    glyphs[count++] = encoding == SkTextEncoding::kGlyphID ? static_cast<SkGlyphID>(c)
                                                           : mapChar(static_cast<uint32_t>(c));
  }
  // Lets the caller resume when capacity ends the loop: UTF-8 "abc" with room for 2 glyphs returns
  // 2 and reports 2 bytes.
  if (consumed != nullptr) *consumed = at;
  return count;
}

bool SkFont::getKerningPairAdjustments(const SkGlyphID glyphs[], int count,
                                       int32_t adjustments[]) const {
  return FreeTypeState::Instance().GetKerningPairAdjustments(*this, glyphs, count, adjustments);
}

// --- FreeType state --------------------------------------------------------

#if VEK_MCU
// The Cortex-M image has no heap: FreeType gets memory only from the record
// its owner installs, and without one the library is not created.
void* ft_alloc(FT_Memory, long) { return nullptr; }
void ft_free(FT_Memory, void*) {}
void* ft_realloc(FT_Memory, long, long, void*) { return nullptr; }
#else
void* ft_alloc(FT_Memory, long size) {
  return size > 0 ? malloc(static_cast<size_t>(size)) : nullptr;
}
void ft_free(FT_Memory, void* block) { free(block); }
void* ft_realloc(FT_Memory, long, long newSize, void* block) {
  return newSize > 0 ? realloc(block, static_cast<size_t>(newSize)) : nullptr;
}
#endif

namespace {
FT_Memory gInstalledMemory = nullptr;
bool gInstanceMade = false;
}  // namespace

bool FreeTypeState::InstallMemory(FT_Memory memory) {
  // Refused once Instance() has run, as the library was created from the earlier record and keeps
  // using it.
  if (gInstanceMade) return false;
  gInstalledMemory = memory;
  return true;
}

FreeTypeState& FreeTypeState::Instance() {
  gInstanceMade = true;
  static FreeTypeState state(gInstalledMemory);
  return state;
}

FreeTypeState::FreeTypeState() { createLibrary(&memory_); }

FreeTypeState::FreeTypeState(FT_Memory memory) {
  createLibrary(memory != nullptr ? memory : &memory_);
}

void FreeTypeState::createLibrary(FT_Memory memory) {
  if (FT_New_Library(memory, &library_) != 0) {
    library_ = nullptr;
    LogError("Failed to initialize FreeType library.");
    return;
  }
  FT_Add_Default_Modules(library_);
  ownsLibrary_ = true;
}

// The library stays the caller's: ownsLibrary_ is set just in createLibrary(), and the destructor
// leaves a library without that mark alone.
FreeTypeState::FreeTypeState(FT_Library library) : library_(library) {}

FreeTypeState::~FreeTypeState() {
  // The face goes first, since FT_Done_Library() destroys the faces that still belong to it.
  releaseFace();
  if (ownsLibrary_ && library_ != nullptr) FT_Done_Library(library_);
}

void FreeTypeState::releaseFace() {
  if (ownsFace_ && face_ != nullptr) FT_Done_Face(face_);
  face_ = nullptr;
  ownsFace_ = false;
  typefaceId_ = 0;
  size_ = -1;
  linearScale_ = 1;
}

// Brings the single active face to the font's typeface, size and axis values, in that order, and
// skips a step whose value is already applied. The face belongs to this state or to the typeface,
// and the next call may free or reconfigure it, so callers should not hold on to it. Null means no
// usable typeface, library or size.
FT_Face FreeTypeState::activateFont(const SkFont& font) {
  const SkTypeface* typeface = font.typeface();
  if (typeface == nullptr || !typeface->isValid() || library_ == nullptr) return nullptr;
  if (typeface->id() != typefaceId_) {
    releaseFace();
    if (typeface->nativeFace() != nullptr) {
      face_ = typeface->nativeFace();
    } else {
      ++activationCalls_;
      if (FT_New_Memory_Face(library_, typeface->ttfData(),
                             static_cast<FT_Long>(typeface->ttfSize()), typeface->faceIndex(),
                             &face_) != 0) {
        face_ = nullptr;
        LogError("Failed to activate font of typeface (%u)", static_cast<unsigned>(typeface->id()));
        return nullptr;
      }
      ownsFace_ = true;
    }
    typefaceId_ = typeface->id();
    memset(axis_, 0, sizeof axis_);
  }
  if (font.size() != size_) {
    if (FT_IS_SCALABLE(face_)) {
      double size = static_cast<double>(font.size()) * 64.0;
      // Written as a negated test so that NaN is rejected too.
      if (!(size >= 0) || size > 0x7FFFFFFF) return nullptr;
      FT_F26Dot6 s = static_cast<FT_F26Dot6>(size);
      ++activationCalls_;
      // The scale is 16.16 from font units to 26.6 pixels: size 16 gives s = 1024, and with 2048
      // units per em a scale of 0.5. A face already at that scale keeps its size.
      if (face_->size == nullptr ||
          FT_DivFix(s, face_->units_per_EM) != face_->size->metrics.x_scale) {
        ++activationCalls_;
        FT_Error error = FT_Set_Char_Size(face_, s, s, 72, 72);
        if (error != 0) {
          LogError("[%d] Unable to set the font size (%f) for typeface (%u)", error,
                   static_cast<double>(font.size()), static_cast<unsigned>(typeface->id()));
          // Drops the half-prepared face so that the next call starts over instead of taking it
          // for active.
          releaseFace();
          return nullptr;
        }
        // Below one pixel per em FreeType keeps one pixel per em as the
        // face's size; the unhinted outlines are scaled at the size asked
        // for instead (19/64 for 0.3), and the transform makes up the
        // rest of the 26.6 rounding: the outlines come out at exactly the
        // font's size. Glyphs of such sizes load unhinted (loadFlags), as
        // the hinted scale stays at a whole pixel.
        if (s > 0 && s < 64 && face_->units_per_EM != 0) applySubPixelScale(s);
        ++activationCalls_;
        linearScale_ = 1;
        if (font.size() >= 1 || face_->units_per_EM == 0 || face_->size->metrics.x_scale == 0 ||
            face_->size->metrics.y_scale == 0) {
          FT_Set_Transform(face_, nullptr, nullptr);
        } else {
          double em = face_->units_per_EM / 64.0;
          // The divisor is the em in pixels as actually set. For size 0.3, s is 19 and the em
          // 19/64 = 0.296875, so xx is about 1.0105 and brings the outlines back to 0.3.
          double xx = font.size() / (face_->size->metrics.x_scale / 65536.0 * em);
          double yy = font.size() / (face_->size->metrics.y_scale / 65536.0 * em);
          FT_Matrix m{static_cast<FT_Fixed>(xx * 65536.0), 0, 0,
                      static_cast<FT_Fixed>(yy * 65536.0)};
          FT_Set_Transform(face_, &m, nullptr);
          // FT_Set_Transform() does not affect linearHoriAdvance, so linearAdvance() applies the
          // factor itself.
          linearScale_ = static_cast<float>(xx);
        }
      }
    } else {
      LogError("Provided typeface (%u) is not scalable", static_cast<unsigned>(typeface->id()));
    }
    size_ = font.size();
  }
  if (typeface->axes() != 0) {
    const uint16_t values[SkTypeface::kAxisCount] = {font.weight(), font.width(), font.roundness(),
                                                     font.opticalSize()};
    if (memcmp(values, axis_, sizeof axis_) != 0) {
      FT_MM_Var* mm = nullptr;
      ++activationCalls_;
      if (FT_Get_MM_Var(face_, &mm) == 0) {
        FT_Fixed coords[16];
        FT_UInt n = mm->num_axis < 16 ? mm->num_axis : 16;
        for (FT_UInt i = 0; i < n; ++i) {
          // Axes the font has no setting for stay at their default; the others turn whole values
          // into 16.16, so 400 becomes 400 * 65536.
          coords[i] = mm->axis[i].def;
          for (int a = 0; a < SkTypeface::kAxisCount; ++a) {
            if (mm->axis[i].tag == kAxisTags[a])
              coords[i] = static_cast<FT_Fixed>(values[a]) * 65536;
          }
        }
        FT_Set_Var_Design_Coordinates(face_, n, coords);
        FT_Done_MM_Var(library_, mm);
      }
      memcpy(axis_, values, sizeof axis_);
    }
  }
  return face_;
}

FT_Face FreeTypeState::GetWrappedFreeTypeFace(const SkTypeface& typeface) const {
  if (typeface.nativeFace() != nullptr) return typeface.nativeFace();
  return typeface.isValid() && typeface.id() == typefaceId_ ? face_ : nullptr;
}

void FreeTypeState::applySubPixelScale(FT_F26Dot6 s) {
  FT_Size_Metrics& m = face_->size->metrics;
  m.x_scale = m.y_scale = FT_DivFix(s, face_->units_per_EM);
  m.ascender = FT_MulFix(face_->ascender, m.y_scale);
  m.descender = FT_MulFix(face_->descender, m.y_scale);
  m.height = FT_MulFix(face_->height, m.y_scale);
  m.max_advance = FT_MulFix(face_->max_advance_width, m.x_scale);
}

FT_Int32 FreeTypeState::loadFlags(const SkFont& font) {
  return font.hinting() == SkFont::kHintingNormal && font.size() >= 1 ? FT_LOAD_DEFAULT
                                                                      : FT_LOAD_NO_HINTING;
}

// Reads the glyph slot, so FT_Load_Glyph() must have run for the wanted glyph; dividing by 65536
// turns 16.16 into pixels.
float FreeTypeState::linearAdvance(FT_Face face) const {
  return face->glyph->linearHoriAdvance / 65536.0f * linearScale_;
}

bool FreeTypeState::getMetrics(const SkFont& font, SkFontMetrics* metrics) {
  if (metrics == nullptr) return false;
  FT_Face face = activateFont(font);
  if (face == nullptr || !FT_IS_SCALABLE(face)) return false;
  // The descender is normally negative, so adding it takes its depth off the height: height 2400,
  // ascender 1900 and descender -500 leave a gap of 0.
  long ascender = face->ascender, descender = face->descender,
       lineGap = face->height - face->ascender + face->descender;
  long avgWidth = 0;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  constexpr FT_UShort kUseTypoMetrics = 1u << 7;
  if (os2 != nullptr && os2->version != 0xFFFF) {
    if ((os2->fsSelection & kUseTypoMetrics) != 0) {
      ascender = os2->sTypoAscender;
      descender = os2->sTypoDescender;
      lineGap = os2->sTypoLineGap;
    }
    avgWidth = os2->xAvgCharWidth;
  }
  if (avgWidth == 0) avgWidth = face->bbox.xMax - face->bbox.xMin;
  // Signs are flipped, so the part above the baseline is negative: at size 16 with 2048 units per
  // em, ascender 1900 gives -14.84 and descender -500 gives 3.91.
  metrics->ascent = -Scale(face, font.size(), ascender);
  metrics->descent = -Scale(face, font.size(), descender);
  metrics->leading = Scale(face, font.size(), lineGap);
  metrics->avgCharWidth = Scale(face, font.size(), avgWidth);
  metrics->maxCharWidth = Scale(face, font.size(), face->max_advance_width);
  return true;
}

bool FreeTypeState::GetKerningPairAdjustments(const SkFont& font, const SkGlyphID glyphs[],
                                              int count, int32_t adjustments[]) {
  if (count <= 0) return true;
  if (glyphs == nullptr || (count > 1 && adjustments == nullptr)) return false;
  FT_Face face = activateFont(font);
  if (face == nullptr || !FT_HAS_KERNING(face)) return false;
  for (int i = 0; i + 1 < count; ++i) {
    FT_Vector delta;
    if (FT_Get_Kerning(face, glyphs[i], glyphs[i + 1], FT_KERNING_UNFITTED, &delta) != 0)
      return false;
    adjustments[i] = static_cast<int32_t>(delta.x / 64);
  }
  return true;
}

// Subpixel fonts on scalable faces get the unrounded linear advance, the rest the 26.6 advance
// rounded to a whole pixel: 550 (8.59) gives 582 / 64 = 9. On failure *advance is left as it was.
bool FreeTypeState::getAdvance(const SkFont& font, SkGlyphID glyph, float* advance) {
  FT_Face face = activateFont(font);
  if (face == nullptr) return false;
  if (FT_Load_Glyph(face, glyph, loadFlags(font)) != 0) return false;
  *advance = font.isSubpixel() && FT_IS_SCALABLE(face)
                 ? linearAdvance(face)
                 : static_cast<float>((face->glyph->advance.x + 32) / 64);
  return true;
}

}  // namespace lumet
