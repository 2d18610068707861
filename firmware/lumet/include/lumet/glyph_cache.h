#pragma once

// The global glyph cache: rendered glyph masks (8-bit coverage) with their
// metrics, first in first out, in fixed storage. A cache has an entry count
// and a byte budget; the oldest entries leave when either is used up. The
// cache with overflow moves what its main cache drops into a second, smaller
// cache before it is lost.
//
// Threads: like the FreeType state, one thread at a time, no lock.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lumet/font.h"
#include "lumet/paint.h"

namespace lumet {

// What a glyph is cached under: the typeface, size, axes, rendering.
struct GlyphKey {
  uint32_t typefaceId;
  float size;
  uint16_t axis[SkTypeface::kAxisCount];
  SkGlyphID glyph;
  uint8_t subpixel;
  uint8_t antiAlias;

  bool operator==(const GlyphKey& o) const {
    return typefaceId == o.typefaceId && size == o.size && glyph == o.glyph &&
           subpixel == o.subpixel && antiAlias == o.antiAlias &&
           memcmp(axis, o.axis, sizeof axis) == 0;
  }
};

struct SkGlyphInfo {
  float advance;
  int16_t left, top;  // of the mask, from the pen position (top up)
  uint16_t width, height;
  const uint8_t* image;  // width x height bytes in the cache; valid until the next insertion
};

template <int kEntries, size_t kBytes>
class FIFOCache {
 public:
  struct Entry {
    GlyphKey key;
    SkGlyphInfo info;
    uint32_t offset, size;
  };

  explicit FIFOCache(size_t capacity = kBytes) { reset(capacity); }

  // Empties the cache; its byte budget becomes `capacity` (at most kBytes).
  void reset(size_t capacity = kBytes) {
    capacity_ = capacity < kBytes ? capacity : kBytes;
    first_ = count_ = 0;
    head_ = 0;
  }
  int count() const { return count_; }
  size_t capacity() const { return capacity_; }
  size_t bytesUsed() const {
    size_t used = 0;
    for (int i = 0; i < count_; ++i) used += at(i).size;
    return used;
  }

  bool find(const GlyphKey& key, SkGlyphInfo* info) const {
    for (int i = 0; i < count_; ++i) {
      const Entry& e = at(i);
      if (e.key == key) {
        *info = e.info;
        info->image = bytes_ + e.offset;
        return true;
      }
    }
    return false;
  }

  // Stores a copy of the image; `dropped(entry, bytes)` sees each entry that
  // leaves to make room, before its bytes are reused. False (nothing
  // changes) when the image is larger than the whole budget.
  template <typename Dropped>
  bool insert(const GlyphKey& key, const SkGlyphInfo& info, const uint8_t* image, size_t size,
              Dropped dropped) {
    if (size > capacity_) return false;
    size_t start = head_;
    if (start + size > capacity_) start = 0;
    while (count_ > 0 && (count_ == kEntries || OverlapsAny(start, size))) {
      dropped(at(0), bytes_ + at(0).offset);
      first_ = (first_ + 1) % kEntries;
      --count_;
    }
    if (count_ == 0) start = 0;
    Entry& e = entries_[(first_ + count_) % kEntries];
    e.key = key;
    e.info = info;
    e.offset = static_cast<uint32_t>(start);
    e.size = static_cast<uint32_t>(size);
    if (size > 0) memcpy(bytes_ + start, image, size);
    head_ = start + size;
    ++count_;
    return true;
  }
  bool insert(const GlyphKey& key, const SkGlyphInfo& info, const uint8_t* image, size_t size) {
    return insert(key, info, image, size, [](const Entry&, const uint8_t*) {});
  }

 private:
  const Entry& at(int i) const { return entries_[(first_ + i) % kEntries]; }
  bool OverlapsAny(size_t start, size_t size) const {
    for (int i = 0; i < count_; ++i) {
      const Entry& e = at(i);
      if (e.size > 0 && size > 0 && e.offset < start + size && start < e.offset + e.size)
        return true;
    }
    return false;
  }

  Entry entries_[kEntries];
  uint8_t bytes_[kBytes];
  size_t capacity_ = kBytes;
  size_t head_ = 0;
  int first_ = 0, count_ = 0;
};

template <int kEntries, size_t kBytes, int kOverflowEntries, size_t kOverflowBytes>
class FIFOCacheWithOverflow {
 public:
  using Main = FIFOCache<kEntries, kBytes>;
  using Overflow = FIFOCache<kOverflowEntries, kOverflowBytes>;

  void reset() {
    main_.reset();
    overflow_.reset();
  }
  bool find(const GlyphKey& key, SkGlyphInfo* info) const {
    return main_.find(key, info) || overflow_.find(key, info);
  }
  bool insert(const GlyphKey& key, const SkGlyphInfo& info, const uint8_t* image, size_t size) {
    return main_.insert(key, info, image, size,
                        [this](const typename Main::Entry& e, const uint8_t* bytes) {
                          overflow_.insert(e.key, e.info, bytes, e.size);
                        });
  }
  // Renders the glyph through the FreeType state when it is not cached yet.
  bool getGlyphInfo(const SkFont& font, const SkPaint& paint, SkGlyphID glyph, bool subpixel,
                    SkGlyphInfo* info);

  Main& main() { return main_; }
  Overflow& overflow() { return overflow_; }

 private:
  Main main_;
  Overflow overflow_;
};

// The global cache: 128 entries in 21000 bytes on the application
// processor (26000 in the firmware build), overflow 64 entries in 9000 bytes.
#if LUMET_FIRMWARE_BUILD
inline constexpr size_t kGlobalGlyphCacheBytes = 26000;
#else
inline constexpr size_t kGlobalGlyphCacheBytes = 21000;
#endif
using GlobalGlyphCache = FIFOCacheWithOverflow<128, kGlobalGlyphCacheBytes, 64, 9000>;

template <>
bool GlobalGlyphCache::getGlyphInfo(const SkFont& font, const SkPaint& paint, SkGlyphID glyph,
                                    bool subpixel, SkGlyphInfo* info);

namespace GlyphCacheProvider {
GlobalGlyphCache& get();
}  // namespace GlyphCacheProvider

void ConstructGlobalGlyphCache();
// Empties the cache and restores its full byte budget.
void ClearGlobalGlyphCache();

}  // namespace lumet
