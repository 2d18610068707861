#pragma once

// Engine fonts on FreeType that every engine shares: the FreeType library
// handle, the FreeType face with its weight, width and roundness axes, the
// FreeType-backed font that engine fonts derive from, bitmap fonts over a
// texture-atlas block, and the font manager over an engine's font type
// (20 outline-font slots and 20 atlas slots).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

#include "gl/gfx_engine.h"
#include "text/glyph_renderer.h"

// A handle on a FreeType library. `setupCommon` registers with the process's
// shared library: made by the first registration, with memory functions that
// allocate through the first registered client, and destroyed by the last
// unregistration. `setupLumet` (gfx_fonts_lumet.cc) binds the handle to the
// embedded renderer's FreeType state instead.
class GfxFreetypeLibrary {
 public:
  static constexpr int kMaxRegistrations = 64;
  // Register (true) or unregister (false) this object's client.
  int setupCommon(bool registerClient, const GfxClientApi* client);
  // Bind (true) or unbind (false) the renderer's library; binding a bound
  // handle or unbinding an unbound one is 22.
  int setupLumet(bool enable);
  // The library this handle stands for, or null.
  FT_Library library() const;
  // The shared library.
  static FT_Library get();
  static int registrations();

 private:
  int slot_ = -1;
  FT_Library bound_ = nullptr;
};

// One variable axis in 16.16.
struct GfxFontAxisRecord {
  FT_Fixed current, defaultValue, minimum, maximum;
};

// The variable axes the engine fonts know, by tag and by flag.
namespace gfx_font_axes {
constexpr FT_ULong kTagWeight = FT_MAKE_TAG('w', 'g', 'h', 't');
constexpr FT_ULong kTagWidth = FT_MAKE_TAG('w', 'd', 't', 'h');
constexpr FT_ULong kTagRound = FT_MAKE_TAG('R', 'O', 'N', 'D');
inline int AxisBit(FT_ULong tag) {
  return tag == kTagWeight  ? GfxFontAxisWeight
         : tag == kTagWidth ? GfxFontAxisWidth
         : tag == kTagRound ? GfxFontAxisRoundness
                            : 0;
}
inline int AxisIndex(int bit) { return bit == GfxFontAxisWeight ? 0 : bit == GfxFontAxisWidth ? 1 : 2; }
inline bool KnownAxis(int axis) {
  return axis == GfxFontAxisWeight || axis == GfxFontAxisWidth || axis == GfxFontAxisRoundness;
}

inline FT_Fixed Clamp(FT_Fixed v, const GfxFontAxisRecord& a) {
  return v < a.minimum ? a.minimum : v > a.maximum ? a.maximum : v;
}

inline FT_Fixed ToFixed(float value) {
  double v = static_cast<double>(value) * 65536.0;
  if (!(v > -2147483647.0)) return -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<FT_Fixed>(v);
}
}  // namespace gfx_font_axes

// A FreeType face with its weight, width and roundness axes, opened in the
// library it was given.
class GfxFreetype {
 public:
  explicit GfxFreetype(gfxbase* owner) : owner_(owner) {}
  ~GfxFreetype() { reset(); }
  void setLibrary(FT_Library library) { library_ = library; }
  FT_Library library() const { return library_; }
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
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool axesChanged_ = false;
  int supported_ = 0;
  GfxFontAxisRecord axes_[3] = {};
};

// The FreeType-backed font: loading, metrics, size, face and scale. Engine
// fonts derive from it and hear of a load and of a size change.
class GfxFontFreetype : public gfxfont {
 public:
  explicit GfxFontFreetype(const GfxClientApi& client) : gfxfont(client), freetype_(this) {}
  // The library the font opens its face in; 22 without one.
  int initLibrary(FT_Library library) {
    if (library == nullptr) return kPruliInvalid;
    freetype_.setLibrary(library);
    return 0;
  }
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

// The font manager over an engine's outline-font type: 20 outline fonts and
// 20 atlases. Handles are {0, tag, engine id, kind 3 or 6, slot, font id}.
// The engine's manager constructs the slots (its fonts may take more than
// the client) and binds the library handle.
template <typename Font, GfxId kEngine>
class GfxFontManagerBase : public gfxfontmanager {
 public:
  static constexpr int kSlots = 20;

  GfxFontManagerBase(const GfxClientApi& client, gfx_font_release_func release, void* user)
      : gfxfontmanager(client), release_(release), releaseUser_(user) {}
  ~GfxFontManagerBase() override { teardown(); }

  GfxId getId() override { return kEngine; }
  int reset() override {
    if (!constructed_) return 0;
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
  Graphics::Asset getHandleFromId(uint32_t id) override {
    for (auto& slot : fonts_) {
      if (slot.isUsed() && slot.asset.generation == id) return slot.asset;
    }
    for (auto& slot : atlases_) {
      if (slot.isUsed() && slot.asset.generation == id) return slot.asset;
    }
    return Graphics::Asset{};
  }
  int deleteFont(const Graphics::Asset& asset) override {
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
  gfxfont* getFont(const Graphics::Asset& asset) override {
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
  Graphics::Asset loadFont(uint32_t id, uint8_t tag, const char* path, int faceIndex) override {
    return loadOutline(id, tag, [&](Font* font) { return font->loadFont(path, faceIndex); });
  }
  Graphics::Asset loadFont(uint32_t id, uint8_t tag, const void* bytes, size_t size, int faceIndex) override {
    return loadOutline(id, tag, [&](Font* font) { return font->loadFont(bytes, size, faceIndex); });
  }
  Graphics::Asset loadAtlas(uint32_t id, uint8_t tag, const void* bytes, size_t size) override {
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
      slot.asset = {0, tag, kEngine, kGfxAssetAtlasFont, static_cast<uint16_t>(i), id};
      return slot.asset;
    }
    formatLog(0, "Font id: %d no free font slots available", static_cast<int>(id));
    return Graphics::Asset{};
  }
  gfxfont* getFontWithUnicode(uint32_t codePoint, int* glyph) override {
    gfxfont* found = firstWithGlyph(fonts_, codePoint, glyph);
    return found != nullptr ? found : firstWithGlyph(atlases_, codePoint, glyph);
  }
  bool isFull() override {
    for (auto& slot : fonts_) {
      if (!slot.isUsed()) return false;
    }
    return true;
  }

  gfx_font_release_func getReleaseCallback() const { return release_; }
  void* getReleaseUser() const { return releaseUser_; }

 protected:
  template <typename... Args>
  void constructSlots(Args&&... fontArgs) {
    for (auto& slot : fonts_) slot.construct(client_, fontArgs...);
    for (auto& slot : atlases_) slot.construct(client_);
    constructed_ = true;
  }
  // Resets and destroys every slot; the engine's manager calls it before it
  // lets its library go (faces close first).
  void teardown() {
    if (!constructed_) return;
    reset();
    for (auto& slot : fonts_) slot.destroy();
    for (auto& slot : atlases_) slot.destroy();
    constructed_ = false;
  }

  GfxFreetypeLibrary library_;

 private:
  template <typename Load>
  Graphics::Asset loadOutline(uint32_t id, uint8_t tag, Load load) {
    Graphics::Asset existing = getHandleFromId(id);
    if (existing.kind != 0) return existing;
    for (int i = 0; i < kSlots; ++i) {
      auto& slot = fonts_[i];
      if (slot.isUsed()) continue;
      if (slot.font()->initLibrary(library_.library()) != 0) {
        formatLog(0, "Font id: %d asset init failed", static_cast<int>(id));
        return Graphics::Asset{};
      }
      if (load(slot.font()) != 0) {
        formatLog(0, "Font id: %d load failed", static_cast<int>(id));
        slot.reset(this);
        return Graphics::Asset{};
      }
      slot.asset = {0, tag, kEngine, kGfxAssetFont, static_cast<uint16_t>(i), id};
      return slot.asset;
    }
    formatLog(0, "Font id: %d no free font slots available", static_cast<int>(id));
    return Graphics::Asset{};
  }
  template <typename Slots>
  static gfxfont* firstWithGlyph(Slots& slots, uint32_t codePoint, int* glyph) {
    for (auto& slot : slots) {
      if (!slot.isUsed() || slot.font()->isEmpty()) continue;
      int g = slot.font()->mapChar(codePoint);
      if (g > 0) {
        if (glyph != nullptr) *glyph = g;
        return slot.font();
      }
    }
    return nullptr;
  }
  void release(gfxfont* font) {
    if (release_ != nullptr) release_(font, releaseUser_);
  }

  ResetableAssetSlot<Font> fonts_[kSlots];
  ResetableAssetSlot<GfxFontAtlas> atlases_[kSlots];
  bool constructed_ = false;
  gfx_font_release_func release_;
  void* releaseUser_;
};
