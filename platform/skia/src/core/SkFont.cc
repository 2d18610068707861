// Typefaces on FreeType, fonts, text blobs.
#include "include/core/SkFont.h"

#include <cairo-ft.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include "include/core/SkFontMgr.h"
#include "include/core/SkTextBlob.h"
#include "include/ports/SkFontMgr_empty.h"
#include "src/core/SkTypefacePriv.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the address sanitizer through __has_feature and GCC through
// __SANITIZE_ADDRESS__, so both are tested to set the same switch.
#define VEK_SKIA_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEK_SKIA_LEAK_CHECKED 1
#endif

#if VEK_SKIA_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Atomic counters give typefaces and blobs created on different threads different IDs without a
// lock.
std::atomic<uint32_t> gNextTypefaceID{1};
std::atomic<uint32_t> gNextBlobID{1};

// One FreeType library for the process; faces are opened and closed under
// its lock.
std::mutex& LibraryMutex() {
  // A local static is built on first use, so it doesn't depend on the initialisation order of
  // other globals.
  static std::mutex mutex;
  return mutex;
}

FT_Library Library() {
  // Runs once. If FreeType fails to start, the null is kept for the life of the process and
  // OpenFace keeps returning null.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// FreeType reads from the caller's bytes without copying them, so the data must outlive the face.
// The caller has to arrange that, as makeFromData does with its extra reference.
FT_Face OpenFace(const sk_sp<SkData>& data, int index) {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  FT_Library lib = Library();
  // FT_Long can be 32 bits wide, and 0x7FFFFFFF is the largest size that fits it.
  if (lib == nullptr || !data || data->size() > 0x7FFFFFFF) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, data->bytes(), static_cast<FT_Long>(data->size()), index, &face) != 0) return nullptr;
  return face;
}

// Takes the library lock itself, and the mutex is not recursive, so it must not be called with
// that lock held.
void CloseFace(FT_Face face) {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  FT_Done_Face(face);
}

// Owned by the cairo font face: its FreeType face and the bytes under it.
struct CairoOwned {
  FT_Face face;
  SkData* data;
};

// Cairo identifies user data by the address of the key, so its contents don't matter.
const cairo_user_data_key_t kOwnedKey = {};

// The face is closed before the reference to its bytes is dropped, because FreeType may still read
// them while closing. Cairo calls this when the font face dies.
void ReleaseOwned(void* p) {
  auto* owned = static_cast<CairoOwned*>(p);
  CloseFace(owned->face);
  owned->data->unref();
  delete owned;
}

}  // namespace

// ---------------------------------------------------------------------------
// SkTypeface and the font manager

SkTypeface::SkTypeface(sk_sp<SkData> data, int index, std::unique_ptr<Face> face)
    : fData(std::move(data)), fIndex(index), fFace(std::move(face)), fUniqueID(gNextTypefaceID.fetch_add(1)) {}

// Only the metrics face is closed here. The drawing face goes with the cairo face, which may live
// on while cairo holds references to it. fData is a member and is released after this body, so the
// bytes are still there for CloseFace.
SkTypeface::~SkTypeface() {
  if (fFace->cairo != nullptr) cairo_font_face_destroy(fFace->cairo);
  if (fFace->metrics != nullptr) CloseFace(fFace->metrics);
}

int SkTypeface::countGlyphs() const { return static_cast<int>(fFace->metrics->num_glyphs); }

int SkTypeface::getUnitsPerEm() const { return fFace->metrics->units_per_EM; }

namespace {

// Sets the design coordinates the arguments name; other axes keep their
// defaults. Faces without variations are left as they are.
bool ApplyVariations(FT_Face face, const SkFontArguments::VariationPosition& position) {
  // Having nothing to apply counts as success, so that makeFromData carries on with the default
  // design.
  if (position.coordinateCount <= 0 || position.coordinates == nullptr) return true;
  if ((face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) == 0) return true;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return false;
  // FreeType takes coordinates by position, one for each axis of the face, so the list is built in
  // the face's order and matched to the arguments by tag.
  std::vector<FT_Fixed> coords(mm->num_axis);
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    coords[i] = mm->axis[i].def;
    // The loop doesn't stop at a match, so if a tag is given twice the last finite value wins.
    for (int k = 0; k < position.coordinateCount; ++k) {
      if (position.coordinates[k].axis != mm->axis[i].tag) continue;
      double v = position.coordinates[k].value;
      if (!std::isfinite(v)) continue;
      // Axis values are 16.16 fixed point: 650 becomes 42598400. They are then held to the axis
      // range, so 1000 on an axis from 100 to 900 becomes 900.
      FT_Fixed fixed = static_cast<FT_Fixed>(v * 65536.0);
      coords[i] = fixed < mm->axis[i].minimum ? mm->axis[i].minimum
                                              : (fixed > mm->axis[i].maximum ? mm->axis[i].maximum : fixed);
    }
  }
  bool ok = FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data()) == 0;
  FT_Done_MM_Var(Library(), mm);
  return ok;
}

}  // namespace

sk_sp<SkTypeface> SkFontMgr::makeFromData(sk_sp<SkData> data, int ttcIndex) const {
  return makeFromData(std::move(data), SkFontArguments().setCollectionIndex(ttcIndex));
}

sk_sp<SkTypeface> SkFontMgr::makeFromData(sk_sp<SkData> data, const SkFontArguments& args) const {
  int ttcIndex = args.getCollectionIndex();
  if (!data || data->isEmpty() || ttcIndex < 0) return nullptr;
  // Two faces are opened on the same bytes because an FT_Face has one current size and one glyph
  // slot. Measuring uses this one under the typeface's mutex, and cairo can resize the other
  // without disturbing it.
  FT_Face metrics = OpenFace(data, ttcIndex);
  if (metrics == nullptr) return nullptr;
  FT_Face drawing = OpenFace(data, ttcIndex);
  if (drawing == nullptr) {
    CloseFace(metrics);
    return nullptr;
  }
  // Both faces need the same variations, or measured widths would not match the drawn glyphs.
  if (!ApplyVariations(metrics, args.getVariationDesignPosition()) ||
      !ApplyVariations(drawing, args.getVariationDesignPosition())) {
    CloseFace(drawing);
    CloseFace(metrics);
    return nullptr;
  }
  auto face = std::make_unique<SkTypeface::Face>();
  face->metrics = metrics;
  {
#if VEK_SKIA_LEAK_CHECKED
    // Debian's cairo (1.16) keeps a small block that FreeType allocates for
    // it when it wraps a face with variation axes, one per such face: the
    // leak checker ignores what this call allocates.
    __lsan::ScopedDisabler cairo_keeps_a_block;
#endif
    face->cairo = cairo_ft_font_face_create_for_ft_face(drawing, FT_LOAD_NO_HINTING);
  }
  // This reference keeps the bytes alive for the drawing face and is the one ReleaseOwned drops.
  data->ref();
  auto* owned = new CairoOwned{drawing, data.get()};
  // Once this succeeds, destroying the cairo face also closes the drawing face. On failure cairo
  // has not taken the record, so it is released by hand.
  if (cairo_font_face_set_user_data(face->cairo, &kOwnedKey, owned, ReleaseOwned) != CAIRO_STATUS_SUCCESS) {
    ReleaseOwned(owned);
    cairo_font_face_destroy(face->cairo);
    CloseFace(metrics);
    return nullptr;
  }
  return sk_sp<SkTypeface>(new SkTypeface(std::move(data), ttcIndex, std::move(face)));
}

// The caller's collection index is replaced so the clone opens the same face of the collection,
// sharing the bytes. Axes the arguments don't name go back to the font's defaults, not to this
// typeface's position.
sk_sp<SkTypeface> SkTypeface::makeClone(const SkFontArguments& args) const {
  SkFontArguments open = args;
  open.setCollectionIndex(fIndex);
  return SkFontMgr().makeFromData(fData, open);
}

// Returns the face's axis count, which may exceed the number written, 0 for a face without
// variations or -1 on failure. Passing null coordinates just asks for the count.
int SkTypeface::getVariationDesignPosition(SkFontArguments::VariationPosition::Coordinate coordinates[],
                                           int count) const {
  std::lock_guard<std::mutex> faceLock(fFace->mutex);
  FT_Face face = fFace->metrics;
  if ((face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) == 0) return 0;
  // The library lock is taken after the face's mutex, here and in getVariationDesignParameters.
  // Taking them the other way round elsewhere could deadlock.
  std::lock_guard<std::mutex> lock(LibraryMutex());
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return -1;
  int n = static_cast<int>(mm->num_axis);
  std::vector<FT_Fixed> coords(mm->num_axis);
  if (FT_Get_Var_Design_Coordinates(face, mm->num_axis, coords.data()) != 0) {
    FT_Done_MM_Var(Library(), mm);
    return -1;
  }
  for (int i = 0; coordinates != nullptr && i < n && i < count; ++i) {
    coordinates[i] = {static_cast<SkFourByteTag>(mm->axis[i].tag), static_cast<float>(coords[i] / 65536.0)};
  }
  FT_Done_MM_Var(Library(), mm);
  return n;
}

// Follows the same return convention as getVariationDesignPosition. Limits and default are
// converted from 16.16, and the last field is set to false for each axis, not read from the font.
int SkTypeface::getVariationDesignParameters(SkFontParameters::Variation::Axis parameters[], int count) const {
  std::lock_guard<std::mutex> faceLock(fFace->mutex);
  FT_Face face = fFace->metrics;
  if ((face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) == 0) return 0;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return -1;
  int n = static_cast<int>(mm->num_axis);
  for (int i = 0; parameters != nullptr && i < n && i < count; ++i) {
    const FT_Var_Axis& a = mm->axis[i];
    parameters[i] = {static_cast<SkFourByteTag>(a.tag), static_cast<float>(a.minimum / 65536.0),
                     static_cast<float>(a.def / 65536.0), static_cast<float>(a.maximum / 65536.0), false};
  }
  FT_Done_MM_Var(Library(), mm);
  return n;
}

sk_sp<SkTypeface> SkFontMgr::makeFromFile(const char path[], int ttcIndex) const {
  return makeFromData(SkData::MakeFromFileName(path), ttcIndex);
}

sk_sp<SkFontMgr> SkFontMgr_New_Custom_Empty() { return sk_make_sp<SkFontMgr>(); }

// ---------------------------------------------------------------------------
// SkFont

namespace {

// A face without outlines (colour bitmaps) is drawn from its strikes: the
// smallest at least as large as the size, else the largest.
bool IsBitmapFace(FT_Face face) { return !FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0; }

// With strikes of 20, 40 and 109 pixels, size 32 picks 40 and size 200 picks 109. Returns -1 when
// the face has no strikes.
int StrikeFor(FT_Face face, float size) {
  int best = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    // Here y_ppem is in 26.6 fixed point, unlike the whole-pixel y_ppem of the selected size that
    // WithSizedFace reads.
    float ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64.0f;
    float chosen = best < 0 ? 0 : static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f;
    bool larger = ppem >= size;
    bool chosen_larger = best >= 0 && chosen >= size;
    // A strike replaces the choice if it is large enough and the choice is not, or is larger than
    // needed by less, or if both are too small and it is the bigger.
    if (best < 0 || (larger && (!chosen_larger || ppem < chosen)) || (!larger && !chosen_larger && ppem > chosen))
      best = i;
  }
  return best;
}

// Runs `fn` with the metrics face set to the font's size (26.6 points at 72
// dpi, so one unit is one pixel), and the scale from the face's units to
// pixels of the size (1, or the size over a bitmap strike's).
template <typename Fn>
bool WithSizedFace(const SkFont& font, Fn fn) {
  SkTypeface* typeface = font.getTypeface();
  if (typeface == nullptr) return false;
  SkTypeface::Face* face = typeface->face();
  // The lock is held while fn runs, because the size and glyph slot belong to the shared face. fn
  // must not call anything that locks the same typeface, such as unicharToGlyph. When this returns
  // false fn was not run, so callers set their fallback results first.
  std::lock_guard<std::mutex> lock(face->mutex);
  if (IsBitmapFace(face->metrics)) {
    int strike = StrikeFor(face->metrics, font.getSize());
    if (strike < 0 || FT_Select_Size(face->metrics, strike) != 0) return false;
    float ppem = static_cast<float>(face->metrics->size->metrics.y_ppem);
    // Written as negated comparisons so that NaN is rejected along with zero and negative sizes.
    if (!(ppem > 0) || !(font.getSize() > 0)) return false;
    fn(face->metrics, font.getSize() / ppem);
    return true;
  }
  // A size of 12.5 becomes 800. Sizes under 1/128 of a pixel round to 0 and are refused.
  FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(font.getSize() * 64.0f));
  if (size <= 0 || FT_Set_Char_Size(face->metrics, 0, size, 72, 72) != 0) return false;
  fn(face->metrics, 1.0f);
  return true;
}

// Colour glyphs are loaded as their bitmaps.
FT_Int32 LoadFlags(FT_Face face) { return IsBitmapFace(face) ? FT_LOAD_COLOR : FT_LOAD_NO_HINTING; }

}  // namespace

SkScalar SkFont::getMetrics(SkFontMetrics* metrics) const {
  SkFontMetrics m;
  WithSizedFace(*this, [&](FT_Face face, float) {
    // Design units to pixels: at size 20 with 1000 units per em the scale is 0.02, so an ascender
    // of 800 gives an fAscent of -16. Signs flip because FreeType's y axis points up and Skia's
    // down. The fallback of 1 avoids dividing by zero.
    float scale = fSize / static_cast<float>(face->units_per_EM > 0 ? face->units_per_EM : 1);
    m.fAscent = -face->ascender * scale;
    m.fDescent = -face->descender * scale;
    // FreeType's descender is normally negative, so height 1200, ascender 800 and descender -200
    // leave 200 units, or 4 pixels at a scale of 0.02.
    m.fLeading = (face->height - face->ascender + face->descender) * scale;
    m.fTop = -face->bbox.yMax * scale;
    m.fBottom = -face->bbox.yMin * scale;
    m.fXMin = face->bbox.xMin * scale;
    m.fXMax = face->bbox.xMax * scale;
    m.fUnderlineThickness = face->underline_thickness * scale;
    m.fUnderlinePosition = -face->underline_position * scale;
  });
  if (metrics != nullptr) *metrics = m;
  // The line spacing. With those numbers it is 4 + 16 + 4 = 24, the face's height in pixels.
  return m.fDescent - m.fAscent + m.fLeading;
}

// Glyph 0 is the missing glyph, also returned without a typeface. Looking up a character needs no
// size, so this takes the face's lock directly.
SkGlyphID SkFont::unicharToGlyph(SkUnichar unichar) const {
  if (fTypeface == nullptr) return 0;
  SkTypeface::Face* face = fTypeface->face();
  std::lock_guard<std::mutex> lock(face->mutex);
  return static_cast<SkGlyphID>(FT_Get_Char_Index(face->metrics, static_cast<FT_ULong>(unichar)));
}

int SkFont::textToGlyphs(const void* text, size_t byteLength, SkTextEncoding encoding, SkGlyphID glyphs[],
                         int maxGlyphCount) const {
  if (text == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(text);
  int count = 0;
  auto emit = [&](SkUnichar c) {
    // Counting goes on past maxGlyphCount and with null glyphs, so the return value is the room
    // the whole text needs.
    if (glyphs != nullptr && count < maxGlyphCount) glyphs[count] = unicharToGlyph(c);
    ++count;
  };
  switch (encoding) {
    case SkTextEncoding::kUTF8:
      for (size_t i = 0; i < byteLength;) {
        uint8_t b = bytes[i];
        // The high bits of the lead byte tell how many bytes follow: 0xE2 >> 4 is 14, so two. A
        // stray continuation byte matches none and gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= byteLength)) {
          // A broken sequence becomes one replacement character.
          emit(0xFFFD);
          ++i;
          continue;
        }
        // The mask keeps the lead byte's payload. For E2 82 AC it is 0x0F, leaving 2, and the two
        // following bytes then build 0x82 and 0x20AC.
        SkUnichar c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
          uint8_t cont = bytes[i + static_cast<size_t>(k)];
          if ((cont & 0xC0) != 0x80) ok = false;
          c = (c << 6) | (cont & 0x3F);
        }
        emit(ok ? c : 0xFFFD);
        // After a bad continuation only one byte is skipped, so E2 41 42 yields U+FFFD and then A
        // and B instead of swallowing them.
        i += ok ? static_cast<size_t>(extra) + 1 : 1;
      }
      break;
    case SkTextEncoding::kUTF32:
      for (size_t i = 0; i + 4 <= byteLength; i += 4) {
        uint32_t c;
        // The text may not be aligned for 32-bit reads, so the value is copied out. Leftover bytes
        // short of a full unit are ignored.
        std::memcpy(&c, bytes + i, 4);
        emit(static_cast<SkUnichar>(c));
      }
      break;
    case SkTextEncoding::kUTF16:
      for (size_t i = 0; i + 2 <= byteLength; i += 2) {
        uint16_t u;
        std::memcpy(&u, bytes + i, 2);
        if (u >= 0xD800 && u < 0xDC00 && i + 4 <= byteLength) {
          uint16_t lo;
          std::memcpy(&lo, bytes + i + 2, 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2
            // skips the second half, while an unpaired half is looked up as it stands.
            emit(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            i += 2;
            continue;
          }
        }
        emit(u);
      }
      break;
    case SkTextEncoding::kGlyphID:
      for (size_t i = 0; i + 2 <= byteLength; i += 2) {
        uint16_t g;
        std::memcpy(&g, bytes + i, 2);
        if (glyphs != nullptr && count < maxGlyphCount) glyphs[count] = g;
        ++count;
      }
      break;
  }
  return count;
}

void SkFont::getWidths(const SkGlyphID glyphs[], int count, SkScalar widths[]) const {
  // Zeros stay for glyphs that fail to load, and for all of them if the face can't be sized.
  for (int i = 0; i < count; ++i) widths[i] = 0;
  WithSizedFace(*this, [&](FT_Face face, float scale) {
    for (int i = 0; i < count; ++i) {
      if (FT_Load_Glyph(face, glyphs[i], LoadFlags(face)) != 0) continue;
      // A bitmap advance is 26.6 in the strike's pixels and needs the scale. The linear advance is
      // 16.16 and already at the font's size, without rounding to whole pixels.
      widths[i] = IsBitmapFace(face) ? face->glyph->metrics.horiAdvance / 64.0f * scale
                                     : static_cast<float>(face->glyph->linearHoriAdvance) / 65536.0f;
    }
  });
}

void SkFont::getBounds(const SkGlyphID glyphs[], int count, SkRect bounds[], const void*) const {
  for (int i = 0; i < count; ++i) bounds[i] = SkRect::MakeEmpty();
  WithSizedFace(*this, [&](FT_Face face, float scale) {
    for (int i = 0; i < count; ++i) {
      if (FT_Load_Glyph(face, glyphs[i], LoadFlags(face)) == 0) {
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // The vertical bearing is measured upwards from the baseline, so it is negated to get the
        // top: 640 becomes -10 at scale 1.
        float l = m.horiBearingX / 64.0f * scale, t = -m.horiBearingY / 64.0f * scale;
        bounds[i] = SkRect::MakeXYWH(l, t, m.width / 64.0f * scale, m.height / 64.0f * scale);
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Text blobs

SkTextBlob::SkTextBlob(std::vector<Run> runs, const SkRect& bounds)
    : fRuns(std::move(runs)), fBounds(bounds), fUniqueID(gNextBlobID.fetch_add(1)) {}

SkTextBlobBuilder::SkTextBlobBuilder() = default;
SkTextBlobBuilder::~SkTextBlobBuilder() = default;

// Each call reuses fBuffer, so a caller must finish with the returned reference before allocating
// another run. There are two scalars per glyph, x then y, and a negative count is treated as 0.
const SkTextBlobBuilder::RunBuffer& SkTextBlobBuilder::allocRunPos(const SkFont& font, int count, const SkRect*) {
  if (count < 0) count = 0;
  fRuns.push_back({font, std::vector<SkGlyphID>(static_cast<size_t>(count)),
                   std::vector<SkScalar>(static_cast<size_t>(count) * 2), false});
  fBuffer.glyphs = fRuns.back().glyphs.data();
  fBuffer.pos = fRuns.back().pos.data();
  return fBuffer;
}

const SkTextBlobBuilder::RunBuffer& SkTextBlobBuilder::allocRunRSXform(const SkFont& font, int count) {
  if (count < 0) count = 0;
  fRuns.push_back({font, std::vector<SkGlyphID>(static_cast<size_t>(count)),
                   std::vector<SkScalar>(static_cast<size_t>(count) * 4), true});
  fBuffer.glyphs = fRuns.back().glyphs.data();
  fBuffer.pos = fRuns.back().pos.data();
  return fBuffer;
}

// Turns the filled buffers into runs, dropping those without glyphs, and empties the builder for
// reuse. Returns null if no run is left.
sk_sp<SkTextBlob> SkTextBlobBuilder::make() {
  std::vector<SkTextBlob::Run> runs;
  SkRect bounds = SkRect::MakeEmpty();
  for (Pending& p : fRuns) {
    if (p.glyphs.empty()) continue;
    SkTextBlob::Run run;
    run.font = p.font;
    run.glyphs = std::move(p.glyphs);
    run.rsxform = p.rsxform;
    float size = p.font.getSize();
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
      SkPoint at;
      if (p.rsxform) {
        // Four scalars per glyph, in SkRSXform's field order with the translation last. Callers of
        // allocRunRSXform must fill them in this order.
        SkRSXform x{p.pos[4 * i], p.pos[4 * i + 1], p.pos[4 * i + 2], p.pos[4 * i + 3]};
        run.xforms.push_back(x);
        at = {x.fTx, x.fTy};
      } else {
        at = {p.pos[2 * i], p.pos[2 * i + 1]};
        run.positions.push_back(at);
      }
      // A conservative box: one em around the origin of every glyph.
      bounds.join(SkRect::MakeLTRB(at.fX - size, at.fY - size, at.fX + 2 * size, at.fY + size));
    }
    runs.push_back(std::move(run));
  }
  fRuns.clear();
  if (runs.empty()) return nullptr;
  return sk_sp<SkTextBlob>(new SkTextBlob(std::move(runs), bounds));
}

bool SkFont::getPath(SkGlyphID glyph, SkPath* path) const {
  if (path == nullptr) return false;
  // The path is emptied before anything can fail, so no old outline survives a false return.
  path->reset();
  bool ok = false;
  WithSizedFace(*this, [&](FT_Face face, float) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    // Zeroing also clears the shift and delta fields, so FreeType passes coordinates on unchanged.
    FT_Outline_Funcs funcs{};
    struct Sink {
      SkPath* path;
      bool open;
    } sink{path, false};
    // The callbacks are plain function pointers and can't capture, so the path and the open flag
    // travel through the user pointer. FreeType signals no contour end, so each new contour closes
    // the one before and the last is closed after decomposition.
    funcs.move_to = [](const FT_Vector* to, void* user) {
      auto* k = static_cast<Sink*>(user);
      if (k->open) k->path->close();
      k->path->moveTo(to->x / 64.0f, -to->y / 64.0f);
      k->open = true;
      // A nonzero return would stop the decomposition.
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      static_cast<Sink*>(user)->path->lineTo(to->x / 64.0f, -to->y / 64.0f);
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
      static_cast<Sink*>(user)->path->quadTo(c->x / 64.0f, -c->y / 64.0f, to->x / 64.0f, -to->y / 64.0f);
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      static_cast<Sink*>(user)->path->cubicTo(c1->x / 64.0f, -c1->y / 64.0f, c2->x / 64.0f, -c2->y / 64.0f,
                                              to->x / 64.0f, -to->y / 64.0f);
      return 0;
    };
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0) return;
    if (sink.open) path->close();
    ok = true;
  });
  return ok;
}

bool SkLoadColorGlyph(SkTypeface* typeface, float size, uint16_t glyph, SkColorGlyph* out) {
  if (typeface == nullptr || out == nullptr || !FT_HAS_COLOR(typeface->face()->metrics)) return false;
  SkFont font(sk_ref_sp(typeface), size);
  bool ok = false;
  WithSizedFace(font, [&](FT_Face face, float scale) {
    if (!IsBitmapFace(face) || FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return;
    out->width = static_cast<int>(bitmap.width);
    out->height = static_cast<int>(bitmap.rows);
    // Offsets are scaled to the font's size while the pixels keep the strike's resolution, so
    // whoever draws them must apply out->scale.
    out->left = static_cast<float>(face->glyph->bitmap_left) * scale;
    out->top = -static_cast<float>(face->glyph->bitmap_top) * scale;
    out->scale = scale;
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    for (int y = 0; y < out->height; ++y) {
      // Rows are pitch bytes apart, which can exceed width * 4 or be negative, so each is copied
      // separately into the tightly packed output. The signed cast keeps a negative pitch correct.
      const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      std::memcpy(out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width), row,
                  static_cast<size_t>(out->width) * 4);
    }
    ok = true;
  });
  return ok;
}
