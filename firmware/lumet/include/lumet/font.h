#pragma once

// Fonts of the embedded renderer: typefaces over TrueType bytes (or over a
// FreeType face opened elsewhere), fonts with their variation axes, and the
// renderer's FreeType state, through which every font query goes.
//
// Threads: the FreeType state has one active face and no lock; the renderer
// uses it from one thread at a time. Typeface bytes are never copied: they
// must outlive every typeface and font made over them.

#include <ft2build.h>
#include <stddef.h>
#include <stdint.h>
#include FT_FREETYPE_H

namespace lumet {

typedef uint16_t SkGlyphID;

enum class SkTextEncoding : uint8_t { kUTF8 = 0, kUTF16 = 1, kUTF32 = 2, kGlyphID = 3 };

class SkTypeface {
 public:
  // Supported-axis flags; each axis also has an index into the ranges.
  static constexpr uint8_t kWeightAxis = 1, kWidthAxis = 2, kRoundnessAxis = 4,
                           kOpticalSizeAxis = 8;
  static constexpr int kAxisCount = 4;
  struct AxisRange {
    uint16_t minimum, defaultValue, maximum;
  };

  SkTypeface() = default;
  // A typeface over the bytes, whose axes are read from a temporary FreeType
  // face. Invalid (id 0) when the bytes hold no face with that index.
  static SkTypeface MakeFromTTF(const uint8_t* bytes, size_t size, int index);
  // A typeface over a face someone else owns.
  static SkTypeface MakeFromFace(FT_Face face);
  // Typeface ids from a counter; never 0.
  static uint32_t NextID();

  bool isValid() const { return id_ != 0; }
  uint32_t id() const { return id_; }
  const uint8_t* ttfData() const { return ttf_; }
  size_t ttfSize() const { return ttfSize_; }
  int faceIndex() const { return index_; }
  FT_Face nativeFace() const { return face_; }
  uint8_t axes() const { return axes_; }
  bool hasAxis(uint8_t axis) const { return (axes_ & axis) != 0; }
  // The range of one axis flag (all zero for an axis the face lacks).
  AxisRange range(uint8_t axis) const;

 private:
  void readAxes(FT_Face face);

  const uint8_t* ttf_ = nullptr;
  size_t ttfSize_ = 0;
  int index_ = 0;
  FT_Face face_ = nullptr;
  uint32_t id_ = 0;
  uint8_t axes_ = 0;
  AxisRange ranges_[kAxisCount] = {};
};

// Distances from the baseline at the font's size, y down.
struct SkFontMetrics {
  float ascent;   // negative above the baseline
  float descent;  // positive below it
  float leading;
  float avgCharWidth;
  float maxCharWidth;
};

class SkFont {
 public:
  enum class Edging : uint8_t { kAlias, kAntiAlias, kSubpixelAntiAlias };
  static constexpr uint8_t kHintingNormal = 0;
  static constexpr uint8_t kSubpixelOn = 2;
  // Glyph modes: 2 measures and draws glyphs as outlines, any other value
  // from cached bitmaps.
  static constexpr uint8_t kGlyphModeBitmap = 0, kGlyphModeOutline = 2;

  SkFont() = default;
  // Axis values start at the typeface's defaults.
  SkFont(const SkTypeface* typeface, float size);

  const SkTypeface* typeface() const { return typeface_; }
  float size() const { return size_; }
  void setSize(float size) { size_ = size; }
  Edging edging() const { return edging_; }
  void setEdging(Edging edging) { edging_ = edging; }
  uint8_t hinting() const { return hinting_; }
  void setHinting(uint8_t hinting) { hinting_ = hinting; }
  uint8_t subpixel() const { return subpixel_; }
  void setSubpixel(uint8_t subpixel) { subpixel_ = subpixel; }
  bool isSubpixel() const { return subpixel_ == kSubpixelOn; }
  uint8_t glyphMode() const { return glyphMode_; }
  void setGlyphMode(uint8_t mode) { glyphMode_ = mode; }

  uint16_t weight() const { return axis_[0]; }
  uint16_t width() const { return axis_[1]; }
  uint16_t roundness() const { return axis_[2]; }
  uint16_t opticalSize() const { return axis_[3]; }
  // Each stores the value clamped to the typeface's axis range; a typeface
  // without the axis logs and keeps the old value.
  void setWeight(uint16_t value);
  void setWidth(uint16_t value);
  void setRoundness(uint16_t value);
  void setOpticalSize(uint16_t value);

  // Through the FreeType state: false for a face that is not scalable or
  // cannot be activated.
  bool getMetrics(SkFontMetrics* metrics) const;
  // The character's glyph: the character-map cache first, else FreeType
  // (the pair is then cached); 0 when the font cannot be activated.
  SkGlyphID mapChar(uint32_t character) const;
  // Glyph ids of the text; stores at most `capacity` and returns how many.
  // `consumed` (when given) gets the bytes read for them. An encoding
  // outside the four is fatal.
  int textToGlyphs(const void* text, size_t byteLength, SkTextEncoding encoding, SkGlyphID glyphs[],
                   int capacity, size_t* consumed = nullptr) const;
  // count - 1 adjustments in pixels (FreeType's unfitted kerning / 64);
  // false without kerning or on a FreeType error, true for no glyphs.
  bool getKerningPairAdjustments(const SkGlyphID glyphs[], int count, int32_t adjustments[]) const;

 private:
  void setAxis(uint8_t axis, int index, uint16_t value, const char* message);

  const SkTypeface* typeface_ = nullptr;
  float size_ = 12;
  Edging edging_ = Edging::kAntiAlias;
  uint8_t hinting_ = kHintingNormal;
  uint8_t subpixel_ = 0;
  uint8_t glyphMode_ = kGlyphModeBitmap;
  uint16_t axis_[SkTypeface::kAxisCount] = {400, 100, 0, 0};
};

// FreeType's memory in this build: the C library's allocator.
void* ft_alloc(FT_Memory memory, long size);
void ft_free(FT_Memory memory, void* block);
void* ft_realloc(FT_Memory memory, long currentSize, long newSize, void* block);

// The renderer's FreeType library and its one active face.
class FreeTypeState {
 public:
  // The process's state (its library made on first use).
  static FreeTypeState& Instance();

  // The memory FreeType allocates through in the process's state; set before
  // its first use (the C library's allocator otherwise). Not owned.
  // False (nothing changes) once the state exists.
  static bool InstallMemory(FT_Memory memory);

  FreeTypeState();                             // owns a library of its own
  explicit FreeTypeState(FT_Memory memory);    // owns a library over the caller's memory
  explicit FreeTypeState(FT_Library library);  // uses the caller's
  ~FreeTypeState();                            // releases the face and an owned library
  FreeTypeState(const FreeTypeState&) = delete;
  FreeTypeState& operator=(const FreeTypeState&) = delete;

  FT_Library library() const { return library_; }
  // The font's face at its size and axis values; null when it cannot be
  // opened. Another typeface replaces the active face.
  FT_Face activateFont(const SkFont& font);
  // The face a typeface draws with: its own native face, or the active face
  // when it was opened for that typeface; null otherwise.
  FT_Face GetWrappedFreeTypeFace(const SkTypeface& typeface) const;
  bool getMetrics(const SkFont& font, SkFontMetrics* metrics);
  bool GetKerningPairAdjustments(const SkFont& font, const SkGlyphID glyphs[], int count,
                                 int32_t adjustments[]);
  // The glyph's advance in pixels (fractional with subpixel positioning).
  bool getAdvance(const SkFont& font, SkGlyphID glyph, float* advance);
  void releaseFace();
  // The load flags for the font's glyphs: hinted only when the font asks for
  // it and is at least one pixel per em.
  static FT_Int32 loadFlags(const SkFont& font);
  // The loaded glyph's advance along the baseline in pixels, unrounded and
  // with the active transform.
  float linearAdvance(FT_Face face) const;
  // FreeType calls made to activate fonts so far (activating the active
  // font again makes none).
  uint32_t activationCalls() const { return activationCalls_; }

 private:
  void createLibrary(FT_Memory memory);
  // The face's size scaled at `s` (26.6, below one pixel per em) rather than
  // FreeType's one pixel per em.
  void applySubPixelScale(FT_F26Dot6 s);

  FT_MemoryRec_ memory_{nullptr, ft_alloc, ft_free, ft_realloc};
  uint32_t activationCalls_ = 0;
  FT_Library library_ = nullptr;
  bool ownsLibrary_ = false;
  FT_Face face_ = nullptr;
  bool ownsFace_ = false;
  uint32_t typefaceId_ = 0;
  float size_ = -1;
  float linearScale_ = 1;  // the transform's horizontal scale
  uint16_t axis_[SkTypeface::kAxisCount] = {};
};

class SkPath;
struct SkRect;
struct SkPaint;
class PathInterface;

namespace SkFontPriv {
// The glyph's outline appended to `path` (y down, contours not closed),
// within `verbBudget` verbs and `pointBudget` points and the path's own
// room. A walk that runs out of budget is logged and keeps what it appended.
// False when the font cannot be activated or the glyph cannot be loaded.
bool GetGlyphAsPath(const SkFont& font, SkGlyphID glyph, int verbBudget, int pointBudget,
                    SkPath* path, float* advance);
// The same outline into any path sink (the sink checks its own room).
bool GetGlyphAsPath(const SkFont& font, SkGlyphID glyph, int verbBudget, int pointBudget,
                    PathInterface* sink, float* advance);
// The advance of the text; `bounds` (when given) gets the glyphs' boxes,
// or the empty (max, max, -max, -max) box when none was measured.
float MeasureText(const SkFont& font, const void* text, size_t byteLength, SkTextEncoding encoding,
                  SkRect* bounds);
// From the global glyph cache, else measured through FreeType; 0 when
// neither works.
float GetGlyphAdvance(const SkFont& font, SkGlyphID glyph);
}  // namespace SkFontPriv

// The glyph's outline stroked with the paint into `output`, through a
// bounded scratch (budgets above 350 are cut to 350). False, with the
// error logged, when the glyph cannot be loaded or its outline does not
// fit the budgets.
bool loadStrokedGlyph(const SkFont& font, SkGlyphID glyph, const SkPaint& paint, int verbBudget,
                      int pointBudget, PathInterface* output, float* advance);

}  // namespace lumet
