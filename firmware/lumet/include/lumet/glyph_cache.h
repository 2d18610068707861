#pragma once

// The global glyph cache: rendered glyph masks (8-bit coverage) with their
// metrics, first in first out, in fixed storage. A cache has an entry count
// and a byte budget; the oldest entries leave when either is used up, unless
// they are pinned. While pinned entries block the main cache, new glyphs go
// to a small overflow area that is emptied when the pins are released.
//
// Threads: like the FreeType state, one thread at a time, no lock.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lumet/font.h"
#include "lumet/log.h"
#include "lumet/paint.h"

namespace lumet {

enum FontCacheDataType : uint8_t { kFontCacheBitmap = 0, kFontCachePath = 1 };

// What a glyph is cached under: the glyph, the typeface, the stroke width,
// the size, the kind of data and how it is rendered, and the axis values.
template <typename T>
struct FontCacheKey {
  static constexpr uint8_t kPath = 1, kAntiAliased = 2, kHinted = 4, kStroked = 8;
  static constexpr uint8_t kFlagBits = 0x0F;
  // Bits 0-9 weight, 16-23 width, 24-30 roundness.
  static constexpr uint32_t kAxisBits = 0x7FFF03FFu;

  T value;
  uint32_t typefaceId;
  float strokeWidth;
  float size;
  uint8_t flags;
  uint32_t axes;
  uint8_t opticalSize;

  static FontCacheKey Make(T value, const SkFont& font, const SkPaint& paint,
                           FontCacheDataType type) {
    FontCacheKey k{};
    k.value = value;
    k.typefaceId = font.typeface() != nullptr ? font.typeface()->id() : 0;
    k.strokeWidth = paint.strokeWidth;
    k.size = font.size();
    k.flags = static_cast<uint8_t>((type == kFontCachePath ? kPath : 0) |
                                   (font.edging() != SkFont::Edging::kAlias ? kAntiAliased : 0) |
                                   (font.hinting() == SkFont::kHintingNormal ? kHinted : 0) |
                                   ((paint.flags & (1u << 5)) != 0 ? kStroked : 0));
    k.axes = (static_cast<uint32_t>(font.weight()) & 0x3FFu) |
             ((static_cast<uint32_t>(font.width()) & 0xFFu) << 16) |
             ((static_cast<uint32_t>(font.roundness()) & 0x7Fu) << 24);
    k.opticalSize = static_cast<uint8_t>(font.opticalSize());
    return k;
  }

  uint16_t weight() const { return static_cast<uint16_t>(axes & 0x3FFu); }
  uint8_t width() const { return static_cast<uint8_t>(axes >> 16); }
  uint8_t roundness() const { return static_cast<uint8_t>((axes >> 24) & 0x7Fu); }
  bool isPath() const { return (flags & kPath) != 0; }
  bool antiAliased() const { return (flags & kAntiAliased) != 0; }

  bool operator==(const FontCacheKey& o) const {
    return value == o.value && typefaceId == o.typefaceId && strokeWidth == o.strokeWidth &&
           size == o.size && (flags & kFlagBits) == (o.flags & kFlagBits) &&
           (axes & kAxisBits) == (o.axes & kAxisBits) && opticalSize == o.opticalSize;
  }
};
using GlyphKey = FontCacheKey<unsigned int>;

struct SkGlyphInfo {
  float advance;        // whole pixels
  float linearAdvance;  // unhinted, fractional
  int16_t left, top;    // of the mask, from the pen position (top up)
  uint16_t width, height;
  const uint8_t* image;  // width x height bytes in the cache; valid until the next insertion
};

// The bytes a glyph record takes in the cache: a 24-byte header at the
// first 4-byte boundary, then `dataSize` bytes at `alignment` (a power of
// two). 0 when that is more than an entry can hold.
inline size_t GlyphRecordBytes(size_t dataSize, size_t alignment) {
  size_t h = ((alignment + 27) & ~(alignment - 1)) + dataSize;
  return h >= 65513 ? 0 : h + 23;
}
// Where the data of a record that starts at `offset` begins, from `offset`.
inline uint32_t GlyphRecordDataOffset(size_t offset, size_t alignment) {
  size_t header = (offset + 3) & ~static_cast<size_t>(3);
  return static_cast<uint32_t>(((header + alignment + 23) & ~(alignment - 1)) - offset);
}

struct CacheOptions {
  bool pin = false;  // the entry is pinned when it is put or found
};

// An entry as callers see it: its key and its bytes in the cache.
template <typename Key>
struct CacheEntry {
  Key key;
  uint8_t* data;
  uint16_t size;
};

// What a renderer backend needs of a glyph cache.
template <typename Key>
class GlyphCacheInterface {
 public:
  using Entry = CacheEntry<Key>;
  virtual ~GlyphCacheInterface() = default;
  // On a hit the entry is pinned when `options` asks; `out` may be null.
  virtual bool lookup(const Key& key, CacheOptions options, Entry* out) = 0;
  // Room for `size` bytes under the key (or the entry already there with
  // that size); false when only evicting a pinned entry would make room.
  virtual bool put(const Key& key, CacheOptions options, uint16_t size, Entry* out) = 0;
  virtual bool putWillEvictPinnedEntries(const Key& key, uint16_t size) const = 0;
  virtual void flush() = 0;
  // Pins tagged with a submission id need asynchronous GPU completion,
  // which this renderer does not have: both stop the program.
  virtual void assignIdForPinnedEntries(int id) = 0;
  virtual void unpinEntriesWithId(int id) = 0;
  virtual void unpinAllEntries() = 0;
  virtual bool hasPinnedEntries() const = 0;
  virtual bool evictBytes(uint16_t bytes) = 0;
};

[[noreturn]] void AsyncPinningUnsupported();

// Variable-size entries first in first out: their bytes lie in insertion
// order in a ring over the data buffer, and the one free run lies between
// the newest entry's bytes and the oldest's (or the buffer's end). Pinned
// entries (the GPU may still read them) are never evicted.
template <int kEntries, size_t kBytes>
class FIFOCache {
 public:
  struct BufferChunk {
    uint32_t start, size;
  };
  struct Entry {
    GlyphKey key;
    SkGlyphInfo info;
    uint32_t offset, size;
    uint32_t dataOffset;  // of the image, from offset
    bool pinned;
  };

  explicit FIFOCache(size_t capacity = kBytes) { reset(capacity); }

  // Empties the cache; its byte budget becomes `capacity` (at most kBytes).
  void reset(size_t capacity = kBytes) {
    capacity_ = static_cast<uint32_t>(capacity < kBytes ? capacity : kBytes);
    flush();
  }
  void flush() {
    head_ = tail_ = count_ = 0;
    free_ = {0, capacity_};
  }
  int count() const { return count_; }
  size_t capacity() const { return capacity_; }
  BufferChunk freeRun() const { return free_; }
  size_t bytesUsed() const {
    size_t used = 0;
    for (int i = 0; i < count_; ++i) used += at(i).size;
    return used;
  }
  // The entry's place in the buffer (-1 when absent).
  long offsetOf(const GlyphKey& key) const {
    int i = indexOf(key);
    return i < 0 ? -1 : static_cast<long>(at(i).offset);
  }

  bool find(const GlyphKey& key, SkGlyphInfo* info, CacheOptions options = {}) {
    int i = indexOf(key);
    if (i < 0) return false;
    Entry& e = at(i);
    if (options.pin) e.pinned = true;
    *info = e.info;
    info->image = e.size > 0 ? bytes_ + e.offset + e.dataOffset : nullptr;
    return true;
  }

  bool lookup(const GlyphKey& key, CacheOptions options, CacheEntry<GlyphKey>* out) {
    int i = indexOf(key);
    if (i < 0) return false;
    Entry& e = at(i);
    if (options.pin) e.pinned = true;
    if (out != nullptr) *out = {e.key, bytes_ + e.offset, static_cast<uint16_t>(e.size)};
    return true;
  }

  // Evicts the oldest entries up to and including the key's (the ring
  // frees bytes only in order). A missing key is logged and changes
  // nothing; so is a pinned entry in the way (the GPU may still read it):
  // then the answer is false.
  bool evict(const GlyphKey& key) {
    int i = indexOf(key);
    if (i < 0) {
      LogError("Error evicting fifo cache entry; item not found");
      return false;
    }
    for (int k = 0; k <= i; ++k) {
      if (at(k).pinned) {
        LogError("Error evicting fifo cache entry; entry is pinned");
        return false;
      }
    }
    for (int k = 0; k <= i; ++k) evictHead();
    return true;
  }

  // A glyph record of `dataSize` bytes at `alignment`: its data's address,
  // null when refused.
  uint8_t* putRecord(const GlyphKey& key, const SkGlyphInfo& info, size_t dataSize,
                     size_t alignment, CacheOptions options = {}) {
    size_t bytes = GlyphRecordBytes(dataSize, alignment);
    if (bytes == 0 || !insert(key, info, nullptr, bytes, options)) return nullptr;
    Entry& e = at(indexOf(key));
    e.dataOffset = GlyphRecordDataOffset(e.offset, alignment);
    if (e.dataOffset + dataSize > e.size) return nullptr;
    return bytes_ + e.offset + e.dataOffset;
  }

  // Stores a copy of the image. False (nothing changes) when the room could
  // only be made by evicting a pinned entry, or when the image is larger
  // than the whole budget.
  bool insert(const GlyphKey& key, const SkGlyphInfo& info, const uint8_t* image, size_t size,
              CacheOptions options = {}) {
    if (size > capacity_ || putWillEvictPinnedEntries(key, size)) return false;
    int existing = indexOf(key);
    if (existing >= 0) {
      if (at(existing).size == size) {
        if (options.pin) at(existing).pinned = true;
        return true;
      }
      evict(key);  // putWillEvictPinnedEntries saw no pin in the way
    }
    if (count_ == kEntries) evictHead();
    while (free_.size < size && count_ > 0) evictHead();
    if (free_.size < size) return false;
    Entry& e = entries_[tail_];
    tail_ = (tail_ + 1) % kEntries;
    ++count_;
    e.key = key;
    e.info = info;
    e.offset = free_.start;
    e.size = static_cast<uint32_t>(size);
    e.dataOffset = 0;
    e.pinned = options.pin;
    if (size > 0 && image != nullptr) memcpy(bytes_ + e.offset, image, size);
    free_.start += static_cast<uint32_t>(size);
    free_.size -= static_cast<uint32_t>(size);
    return true;
  }

  bool putWillEvictPinnedEntries(const GlyphKey& key, size_t size) const {
    int position = 0;
    BufferChunk run = free_;
    int existing = indexOf(key);
    if (existing >= 0) {
      if (at(existing).size == size) return false;
      while (position <= existing) {
        if (evictHeadWillEvictPinnedEntry(&position, &run)) return true;
      }
    }
    if (count_ - position == kEntries && evictHeadWillEvictPinnedEntry(&position, &run))
      return true;
    while (run.size < size && position < count_) {
      if (evictHeadWillEvictPinnedEntry(&position, &run)) return true;
    }
    return false;
  }

  // Evicts the oldest entries until the free run holds `bytes`, unless that
  // reaches a pinned entry (then nothing is evicted and the answer is false).
  bool evictBytes(size_t bytes) {
    int position = 0;
    BufferChunk run = free_;
    while (run.size < bytes && position < count_) {
      if (evictHeadWillEvictPinnedEntry(&position, &run)) return false;
    }
    for (int i = 0; i < position; ++i) evictHead();
    return true;
  }

  void unpinAllEntries() {
    for (int i = 0; i < count_; ++i) at(i).pinned = false;
  }
  bool hasPinnedEntries() const {
    for (int i = 0; i < count_; ++i) {
      if (at(i).pinned) return true;
    }
    return false;
  }

 private:
  Entry& at(int i) { return entries_[(head_ + i) % kEntries]; }
  const Entry& at(int i) const { return entries_[(head_ + i) % kEntries]; }
  int indexOf(const GlyphKey& key) const {
    for (int i = 0; i < count_; ++i) {
      if (at(i).key == key) return i;
    }
    return -1;
  }

  // The free run once the entry at `position` (from the oldest) has gone.
  BufferChunk RunAfterEvicting(int position, BufferChunk run) const {
    const Entry& o = at(position);
    if (position + 1 == count_) return {0, capacity_};  // nothing is left
    if (o.size == 0) return run;
    const Entry& n = at(position + 1);
    uint32_t start = o.offset < run.start ? 0 : run.start;
    uint32_t end = n.offset < o.offset ? capacity_ : n.offset;
    return {start, end - start};
  }
  bool evictHeadWillEvictPinnedEntry(int* position, BufferChunk* run) const {
    bool pinned = at(*position).pinned;
    *run = RunAfterEvicting(*position, *run);
    ++*position;
    return pinned;
  }
  void evictHead() {
    if (count_ == 0) return;
    free_ = RunAfterEvicting(0, free_);
    head_ = (head_ + 1) % kEntries;
    if (--count_ == 0) head_ = tail_ = 0;
  }

  Entry entries_[kEntries];
  alignas(16) uint8_t bytes_[kBytes];
  uint32_t capacity_ = kBytes;
  BufferChunk free_ = {0, kBytes};
  int head_ = 0, tail_ = 0, count_ = 0;
};

// Where puts go while pinned entries block the main cache.
template <int kEntries, size_t kBytes>
class OverflowArea {
 public:
  void reset() { used_ = count_ = 0; }
  int count() const { return count_; }
  size_t capacity() const { return kBytes; }
  size_t bytesUsed() const { return used_; }
  bool find(const GlyphKey& key, SkGlyphInfo* info) const {
    for (int i = 0; i < count_; ++i) {
      if (entries_[i].key == key) {
        *info = entries_[i].info;
        info->image =
            entries_[i].size > 0 ? bytes_ + entries_[i].offset + entries_[i].dataOffset : nullptr;
        return true;
      }
    }
    return false;
  }
  bool lookup(const GlyphKey& key, CacheEntry<GlyphKey>* out) {
    for (int i = 0; i < count_; ++i) {
      if (entries_[i].key == key) {
        if (out != nullptr)
          *out = {key, bytes_ + entries_[i].offset, static_cast<uint16_t>(entries_[i].size)};
        return true;
      }
    }
    return false;
  }
  bool hasRoom(size_t size) const { return count_ < kEntries && size <= kBytes - used_; }
  bool insert(const GlyphKey& key, const SkGlyphInfo& info, const uint8_t* image, size_t size) {
    if (count_ >= kEntries || size > kBytes - used_) return false;
    Entry& e = entries_[count_++];
    e.key = key;
    e.info = info;
    e.offset = static_cast<uint32_t>(used_);
    e.size = static_cast<uint32_t>(size);
    e.dataOffset = 0;
    if (size > 0 && image != nullptr) memcpy(bytes_ + used_, image, size);
    used_ += size;
    return true;
  }
  uint8_t* putRecord(const GlyphKey& key, const SkGlyphInfo& info, size_t dataSize,
                     size_t alignment) {
    size_t bytes = GlyphRecordBytes(dataSize, alignment);
    if (bytes == 0 || !insert(key, info, nullptr, bytes)) return nullptr;
    Entry& e = entries_[count_ - 1];
    e.dataOffset = GlyphRecordDataOffset(e.offset, alignment);
    if (e.dataOffset + dataSize > e.size) return nullptr;
    return bytes_ + e.offset + e.dataOffset;
  }

 private:
  struct Entry {
    GlyphKey key;
    SkGlyphInfo info;
    uint32_t offset, size, dataOffset;
  };
  Entry entries_[kEntries];
  alignas(16) uint8_t bytes_[kBytes];
  size_t used_ = 0;
  int count_ = 0;
};

template <int kEntries, size_t kBytes, int kOverflowEntries, size_t kOverflowBytes>
class FIFOCacheWithOverflow : public GlyphCacheInterface<GlyphKey> {
 public:
  using Main = FIFOCache<kEntries, kBytes>;
  using Overflow = OverflowArea<kOverflowEntries, kOverflowBytes>;

  void reset() { flush(); }
  void flush() override {
    main_.flush();
    overflow_.reset();
  }
  bool lookup(const GlyphKey& key, CacheOptions options, Entry* out) override {
    return main_.lookup(key, options, out) || overflow_.lookup(key, out);
  }
  bool put(const GlyphKey& key, CacheOptions options, uint16_t size, Entry* out) override {
    if (!insert(key, SkGlyphInfo{}, nullptr, size, options)) return false;
    return lookup(key, CacheOptions{}, out);
  }
  bool putWillEvictPinnedEntries(const GlyphKey& key, uint16_t size) const override {
    return main_.putWillEvictPinnedEntries(key, size) && !overflow_.hasRoom(size);
  }
  void assignIdForPinnedEntries(int) override { AsyncPinningUnsupported(); }
  void unpinEntriesWithId(int) override { AsyncPinningUnsupported(); }
  bool find(const GlyphKey& key, SkGlyphInfo* info, CacheOptions options = {}) {
    return main_.find(key, info, options) || overflow_.find(key, info);
  }
  // The main cache, else (pinned entries in the way) the overflow while it
  // has room.
  bool insert(const GlyphKey& key, const SkGlyphInfo& info, const uint8_t* image, size_t size,
              CacheOptions options = {}) {
    return main_.insert(key, info, image, size, options) ||
           overflow_.insert(key, info, image, size);
  }
  // After the GPU is done: no pins, room in the main cache for what had to
  // go to the overflow, and an empty overflow.
  void unpinAllEntries() override {
    main_.unpinAllEntries();
    main_.evictBytes(overflow_.bytesUsed());
    overflow_.reset();
  }
  // A glyph record in the main cache, else in the overflow: its data's
  // address, null when neither has room.
  uint8_t* putRecord(const GlyphKey& key, const SkGlyphInfo& info, size_t dataSize,
                     size_t alignment, CacheOptions options = {}) {
    if (uint8_t* data = main_.putRecord(key, info, dataSize, alignment, options)) return data;
    if (main_.offsetOf(key) >= 0) return nullptr;  // stored, but its data would not fit
    return overflow_.putRecord(key, info, dataSize, alignment);
  }
  bool hasPinnedEntries() const override {
    return main_.hasPinnedEntries() || overflow_.count() > 0;
  }
  bool evictBytes(uint16_t bytes) override { return main_.evictBytes(bytes); }

  // Renders the glyph through the FreeType state when it is not cached yet.
  bool getGlyphInfo(const SkFont& font, const SkPaint& paint, SkGlyphID glyph, bool subpixel,
                    SkGlyphInfo* info, CacheOptions options = {});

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
                                    bool subpixel, SkGlyphInfo* info, CacheOptions options);

namespace GlyphCacheProvider {
GlobalGlyphCache& get();
}  // namespace GlyphCacheProvider

void ConstructGlobalGlyphCache();
// Empties the cache and restores its full byte budget.
void ClearGlobalGlyphCache();

}  // namespace lumet
