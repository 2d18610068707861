#pragma once

// Engine fonts on FreeType and Skia: outline fonts (measured through
// FreeType, drawn through a Skia typeface of the same bytes), bitmap fonts
// over a texture-atlas block, and the font manager with 20 slots of each.
// One FreeType library serves every font manager of the process.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

#include "gl/gfx_engine.h"
#include "include/core/SkFont.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkTypeface.h"
#include "text/glyph_renderer.h"

// The process's FreeType library: made by the first registration, with
// memory functions that allocate through the first registered client, and
// destroyed by the last unregistration.
class GfxFreetypeLibrary {
 public:
  static constexpr int kMaxRegistrations = 64;
  // Register (true) or unregister (false) this object's client.
  int setupCommon(bool registerClient, const GfxClientApi* client);
  static FT_Library get();
  static int registrations();

 private:
  int slot_ = -1;
};

// One variable axis in 16.16.
struct GfxFontAxisRecord {
  FT_Fixed current, defaultValue, minimum, maximum;
};

// A FreeType face with its weight, width and roundness axes.
class GfxFreetype {
 public:
  explicit GfxFreetype(gfxbase* owner) : owner_(owner) {}
  ~GfxFreetype() { reset(); }
  int loadFont(const char* path, int faceIndex);
  int loadFont(const void* bytes, size_t size, int faceIndex);
  void reset();
  FT_Face getFace();
  bool hasFace() const { return face_ != nullptr; }
  bool isSupportedAxis(int axis) const { return (supported_ & axis) != 0; }
  int setAxisValue(int axis, FT_Fixed value);
  int getAxisValues(int axis, FT_Fixed* defaultValue, FT_Fixed* minimum, FT_Fixed* maximum) const;
  int setFontSize(FT_F26Dot6 size);
  int getFontMetrics(GfxFontMetrics* metrics);
  int getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics);
  int getOS2TableInfo(int* weightClass);
  int mapChar(uint32_t codePoint);
  bool isScalable();
  bool hasColor();

 private:
  int afterLoad();
  static int AxisIndex(int axis) { return axis == GfxFontAxisWeight ? 0 : axis == GfxFontAxisWidth ? 1 : 2; }

  gfxbase* owner_;
  FT_Face face_ = nullptr;
  bool axesChanged_ = false;
  int supported_ = 0;
  GfxFontAxisRecord axes_[3] = {};
};

class GfxFontFreetype : public gfxfont {
 public:
  explicit GfxFontFreetype(const GfxClientApi& client) : gfxfont(client), freetype_(this) {}
  GfxId getId() override { return GfxIdSkia; }
  int reset() override;
  bool isEmpty() override { return !freetype_.hasFace(); }
  int loadFont(const char* path, int faceIndex) override;
  int loadFont(const void* bytes, size_t size, int faceIndex) override;
  bool isSupportedAxis(int axis) override { return axis == GfxFontAxisWeight && freetype_.isSupportedAxis(axis); }
  int getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) override;
  int setAxisValue(int axis, float value) override;
  int getFontMetrics(GfxFontMetrics* metrics) override { return freetype_.getFontMetrics(metrics); }
  int getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) override {
    return freetype_.getGlyphMetrics(glyph, metrics);
  }
  int getOS2TableInfo(int* weightClass) override { return freetype_.getOS2TableInfo(weightClass); }
  int setFontSize(float size) override;
  float getFontSize() override { return size_ / 64.0f; }
  int mapChar(uint32_t codePoint) override { return freetype_.mapChar(codePoint); }
  void* getFontFace() override { return freetype_.getFace(); }
  bool isScalable() override { return scalable_; }
  bool hasColor() override { return color_; }
  bool isAtlas() override { return false; }
  virtual int onSizeChanged(FT_F26Dot6) { return 0; }
  virtual int onFontLoaded() { return 0; }

 protected:
  int finishLoad(int result);

  GfxFreetype freetype_;
  FT_F26Dot6 size_ = 0;
  bool scalable_ = false;
  bool color_ = false;
};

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

// A bitmap font: the rectangles of a texture-atlas block, by code point.
class GfxFontAtlas : public gfxfont {
 public:
  explicit GfxFontAtlas(const GfxClientApi& client) : gfxfont(client) {}
  GfxId getId() override { return GfxIdSystem; }
  int reset() override;
  bool isEmpty() override { return atlas_.block == nullptr; }
  int loadFont(const char* path, int faceIndex) override;
  int loadFont(const void* bytes, size_t size, int faceIndex) override;
  bool isSupportedAxis(int) override { return false; }
  int getAxisValues(int axis, float* defaultValue, float* minimum, float* maximum) override;
  int setAxisValue(int, float) override { return 0; }
  int getFontMetrics(GfxFontMetrics* metrics) override;
  int getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* metrics) override;
  int getOS2TableInfo(int*) override { return PRULI_REPORT(kPruliNotSupported); }
  int setFontSize(float size) override {
    size_ = size;
    return 0;
  }
  float getFontSize() override { return size_; }
  int mapChar(uint32_t codePoint) override;
  void* getFontFace() override { return nullptr; }
  bool isScalable() override { return false; }
  bool hasColor() override { return true; }
  bool isAtlas() override { return true; }
  const GfxTextureAtlas* getAtlas() override { return &atlas_; }
  float getFontScale() override { return size_ / 32.0f; }

 private:
  GfxTextureAtlas atlas_{nullptr, 0};
  float size_ = 32;
};

// A slot that keeps its font object in place.
template <typename T>
class ResetableAssetSlot {
 public:
  template <typename... Args>
  void construct(Args&&... args) {
    font_ = new (storage_) T(static_cast<Args&&>(args)...);
  }
  void destroy() {
    if (font_ != nullptr) font_->~T();
    font_ = nullptr;
  }
  virtual ~ResetableAssetSlot() { destroy(); }
  virtual void reset(gfxbase*) {
    if (font_ != nullptr) font_->reset();
    asset = Graphics::Asset{};
  }
  bool isUsed() const { return asset.kind != 0 && asset.engineId != 0; }
  T* font() const { return font_; }

  Graphics::Asset asset{};

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
  T* font_ = nullptr;
};

// The Skia engine's font manager (engine id 2).
class GfxFontManagerSkia : public gfxfontmanager {
 public:
  static constexpr int kSlots = 20;

  GfxFontManagerSkia(const GfxClientApi& client, gfx_font_release_func release, void* user);
  ~GfxFontManagerSkia() override;

  GfxId getId() override { return GfxIdSkia; }
  int reset() override;
  Graphics::Asset getHandleFromId(uint32_t id) override;
  int deleteFont(const Graphics::Asset& asset) override;
  gfxfont* getFont(const Graphics::Asset& asset) override;
  Graphics::Asset loadFont(uint32_t id, uint8_t tag, const char* path, int faceIndex) override;
  Graphics::Asset loadFont(uint32_t id, uint8_t tag, const void* bytes, size_t size, int faceIndex) override;
  Graphics::Asset loadAtlas(uint32_t id, uint8_t tag, const void* bytes, size_t size) override;
  gfxfont* getFontWithUnicode(uint32_t codePoint, int* glyph) override;
  bool isFull() override;

  gfx_font_release_func getReleaseCallback() const { return release_; }
  void* getReleaseUser() const { return releaseUser_; }
  bool isRegistered() const { return registered_; }

 private:
  template <typename Load>
  Graphics::Asset loadOutline(uint32_t id, uint8_t tag, Load load);
  void release(gfxfont* font);

  ResetableAssetSlot<GfxFontSkia> fonts_[kSlots];
  ResetableAssetSlot<GfxFontAtlas> atlases_[kSlots];
  GfxFreetypeLibrary library_;
  bool registered_ = false;
  sk_sp<SkFontMgr> skiaManager_;
  gfx_font_release_func release_;
  void* releaseUser_;
};
