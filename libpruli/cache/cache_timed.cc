// Timed cache files, timed versions and the next cache update time.
#include "cache/cache_timed.h"

#include "cache/cache_internal.h"
#include "prulilib/prulilib.h"

using namespace cache_detail;

namespace {

// Keeps cache records that hold several versions of a file, each valid for a span of seconds. Such
// a record's block is a header followed by fixed-size items, sorted by falling end time, and each
// item refers to data allocated separately. update_timed_cache_file picks the current item, and
// the item getters then read that choice. Other functions build and extend these blocks, release
// their data, and store or load them as flat files. The two loaders at the end of the cache part
// fill ordinary records instead, under the cache lock.
constexpr int kMagicAt = 0;
constexpr int kVersionAt = 4;
constexpr int kFlagsAt = 8;
constexpr int kCountAt = 12;
constexpr int kCapacityAt = 16;
constexpr int kCurrentAt = 20;
// Item fields.
constexpr int kItemDataAt = 0;
constexpr int kItemBeginAt = 8;
// The last second in which the item is valid: update_timed_cache_file treats it as expired only
// once end < now.
constexpr int kItemEndAt = 12;
constexpr int kItemLengthAt = 16;
constexpr int kItemFormatAt = 20;
constexpr int kItemPaddingAt = 24;
constexpr int kItemWidthAt = 28;
constexpr int kItemHeightAt = 30;
constexpr int kItemDataOffsetAt = 32;
// Used as an end time it means no expiry, and as an update time that nothing is due.
constexpr uint32_t kNever = 0xFFFFFFFFu;

// Copying the bytes avoids any alignment demand on the field. Values are in the byte order of the
// host, in stored files too.
uint32_t R32(const uint8_t* p, int at) {
  uint32_t v;
  pruli_memcpy(&v, p + at, 4);
  return v;
}
void W32(uint8_t* p, int at, uint32_t v) { pruli_memcpy(p + at, &v, 4); }
int16_t R16(const uint8_t* p, int at) {
  int16_t v;
  pruli_memcpy(&v, p + at, 2);
  return v;
}
void W16(uint8_t* p, int at, int v) {
  auto s = static_cast<int16_t>(v);
  pruli_memcpy(p + at, &s, 2);
}
// Does no range check. An index equal to the count is used for the next free slot, so capacity has
// to be checked before writing there.
uint8_t* Item(uint8_t* header, int index) { return header + kTimedHeaderSize + kTimedItemSize * index; }
const uint8_t* Item(const uint8_t* header, int index) { return header + kTimedHeaderSize + kTimedItemSize * index; }
int Count(const uint8_t* h) { return static_cast<int32_t>(R32(h, kCountAt)); }
int Capacity(const uint8_t* h) { return static_cast<int32_t>(R32(h, kCapacityAt)); }
int Current(const uint8_t* h) { return static_cast<int32_t>(R32(h, kCurrentAt)); }

bool IsAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

// Looks at the pointer, alignment, magic and version but not at count or capacity. Code that gets
// a bare header must check those itself.
bool HeaderOk(const uint8_t* h) {
  return h != nullptr && IsAligned(h) && R32(h, kMagicAt) == kTimedMagic && R32(h, kVersionAt) == kTimedVersion;
}

// The checked header of a timed record, or null (reported with 22). The
// count and capacity must also fit the block.
uint8_t* CheckedHeader(const cachefile* f) {
  if (f == nullptr || Get32(f, kCacheFormatAt) != kCacheTypeTimed) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  auto* raw = static_cast<uint8_t*>(get_cache_raw_buffer(f));
  int32_t allocated = static_cast<int32_t>(Get32(f, kCacheAllocatedAt));
  uint8_t* h = raw != nullptr ? raw + *At(f, kCacheDataOffsetAt) : nullptr;
  // The block size is tested before HeaderOk reads from it, and the item area is computed in 64
  // bits so that a huge capacity cannot wrap and pass.
  if (h == nullptr || allocated < kTimedMinimumBlock || !HeaderOk(h) || Count(h) < 0 || Capacity(h) < Count(h) ||
      kTimedHeaderSize + static_cast<int64_t>(kTimedItemSize) * Capacity(h) > allocated) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return h;
}

// The field holds a 32-bit reference, not an address, so it must be looked up.
void* ItemData(const uint8_t* item) { return cache_ref_get(R32(item, kItemDataAt)); }

// Frees the data, drops its reference and clears the field, so that later lookups do not use the
// dropped number. The item's length and the cache total are left for the caller to correct.
void FreeItemData(gluecontext* ctx, uint8_t* item) {
  uint32_t ref = R32(item, kItemDataAt);
  void* data = cache_ref_get(ref);
  if (data != nullptr && ctx != nullptr) glueFreeMemory(ctx, data);
  cache_ref_drop(ref);
  W32(item, kItemDataAt, 0);
}

gluecontext* EngineOf(const cachefile* f) { return static_cast<gluecontext*>(cache_ref_get(Get32(f, kCacheCtxAt))); }

// The free record with the smallest use counter (under the lock).
cachefile* FreeRecord(cachecontext* cache) {
  cachefile* best = nullptr;
  // Record 0 is skipped here as in the other loops over the table, so it is never handed out. On
  // equal use counters the lowest index wins.
  for (int i = 1; i < get_cache_count(cache); i++) {
    cachefile* f = get_cache_file(cache, i);
    if (!IsIdle(f)) continue;
    if (best == nullptr || Get16(f, kCacheUsedAt) < Get16(best, kCacheUsedAt)) best = f;
  }
  return best;
}

}  // namespace

extern "C" {

int is_timed_cache_item(const cachefile* f) {
  if (f == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  return Get32(f, kCacheFormatAt) == kCacheTypeTimed;
}

int get_timed_cache_item_count(const cachefile* f) {
  const uint8_t* h = CheckedHeader(f);
  return h != nullptr ? Count(h) : 0;
}

uint32_t get_timed_item_flags(const cachefile* f) {
  const uint8_t* h = CheckedHeader(f);
  return h != nullptr ? R32(h, kFlagsAt) : 0;
}

// The type is tested first, so asking about an ordinary record or null gives 0 without reporting
// an error, which CheckedHeader would do.
int is_timed_cache_item_texture(const cachefile* f) {
  if (f == nullptr || Get32(f, kCacheFormatAt) != kCacheTypeTimed) return 0;
  return (get_timed_item_flags(f) & kTimedFlagTextures) != 0;
}

// Returns -1 both for an unfit record and when no item is current.
int get_timed_current_index(const cachefile* f) {
  const uint8_t* h = CheckedHeader(f);
  return h != nullptr ? Current(h) : -1;
}

// Having no current item is a normal state and gives 0 without a report; an index outside the
// items is reported as an error.
uint32_t get_timed_cache_item_format(const cachefile* f) {
  const uint8_t* h = CheckedHeader(f);
  if (h == nullptr || Current(h) == -1 || Count(h) == 0) return 0;
  if (Current(h) < 0 || Current(h) >= Count(h)) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  return R32(Item(h, Current(h)), kItemFormatAt);
}

// Points past the item's data offset into memory the item still owns. The pointer is good only
// until the item is purged or released.
void* get_timed_cache_item_buffer(const cachefile* f) {
  const uint8_t* h = CheckedHeader(f);
  if (h == nullptr || Current(h) == -1 || Count(h) == 0) return nullptr;
  if (Current(h) < 0 || Current(h) >= Count(h)) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  const uint8_t* item = Item(h, Current(h));
  auto* data = static_cast<uint8_t*>(ItemData(item));
  if (data == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return data + item[kItemDataOffsetAt];
}

// Adds the item lengths to the size of the header block. Released items have length 0 and so add
// nothing. For a record that fails the check, its own allocated size is returned.
int32_t get_timed_cache_item_size(const cachefile* f) {
  const uint8_t* h = CheckedHeader(f);
  int32_t size = static_cast<int32_t>(Get32(f, kCacheAllocatedAt));
  if (h == nullptr) return size;
  for (int i = 0; i < Count(h); i++) size += static_cast<int32_t>(R32(Item(h, i), kItemLengthAt));
  return size;
}

// Builds a stand-alone record for one item by copying f and replacing the fields that differ per
// item; the rest, such as the name hash, stay those of f. Passing the last index gives
// kPruliNotFound without a report, so a caller can count up until it stops.
int get_timed_cache_file_at_index(const cachefile* f, cachefile* out, int index) {
  if (f == nullptr || out == nullptr || index < 0) return PRULI_REPORT(kPruliInvalid);
  const uint8_t* h = CheckedHeader(f);
  if (h == nullptr) return kPruliInvalid;
  if (index >= Count(h)) return kPruliNotFound;
  const uint8_t* item = Item(h, index);
  *out = *f;
  Set32(out, kCacheLengthAt, R32(item, kItemLengthAt));
  Set32(out, kCacheAllocatedAt, R32(item, kItemLengthAt));
  Set32(out, kCacheFormatAt, R32(item, kItemFormatAt));
  Set32(out, kCachePaddingAt, R32(item, kItemPaddingAt));
  Set16(out, kCacheWidthAt, R16(item, kItemWidthAt));
  Set16(out, kCacheHeightAt, R16(item, kItemHeightAt));
  Set32(out, kCacheBeginAt, R32(item, kItemBeginAt));
  Set32(out, kCacheEndAt, R32(item, kItemEndAt));
  Set8(out, kCacheDataOffsetAt, item[kItemDataOffsetAt]);
  Set32(out, kCacheBufferAt, R32(item, kItemDataAt));  // a view of the item's data, not owned
  return 0;
}

// Prepares an empty header in *holder, growing the block if needed. The whole area is cleared, so
// items left from an earlier use must have been freed with free_timed_cache_items first, or their
// references are lost. capacity is fixed here, as append_timed_cache_item_header does not grow the
// block.
int init_timed_cache_file_header(gluecontext* ctx, void** holder, int32_t* out_length, int32_t* allocated,
                                 uint32_t flags, int capacity) {
  if (holder == nullptr || allocated == nullptr || capacity <= 0) return PRULI_REPORT(kPruliInvalid);
  int32_t size = kTimedHeaderSize + kTimedItemSize * capacity;
  if (size < kTimedMinimumBlock) size = kTimedMinimumBlock;
  if (!GrowBuffer(ctx, kCacheMemTable, holder, allocated, size)) return PRULI_REPORT(kPruliNoMemory);
  auto* h = static_cast<uint8_t*>(*holder);
  if (!IsAligned(h)) return PRULI_REPORT(kPruliInvalid);
  pruli_memset(h, 0, size);
  W32(h, kMagicAt, kTimedMagic);
  W32(h, kVersionAt, kTimedVersion);
  W32(h, kFlagsAt, flags);
  W32(h, kCapacityAt, static_cast<uint32_t>(capacity));
  // No item is current until an update has run; 0 would name the first item.
  W32(h, kCurrentAt, static_cast<uint32_t>(-1));
  if (out_length != nullptr) *out_length = size;
  return 0;
}

// Adds an item at the end and does not sort, so items must come in order of falling end time.
// After an item ending at 100, one ending at 120 is refused, and so is a repeat of the same begin
// and end. On success the header holds the reference to data, which FreeItemData later frees.
int append_timed_cache_item_header(void* header, int32_t length, uint32_t format, uint32_t begin, uint32_t end,
                                   uint32_t padding, int width, int height, void* data) {
  auto* h = static_cast<uint8_t*>(header);
  if (data == nullptr || !HeaderOk(h)) return PRULI_REPORT(kPruliInvalid);
  int count = Count(h);
  // A full header is not reported, only returned, and data then stays with the caller.
  if (count >= Capacity(h)) return kPruliTooLarge;
  if (count > 0) {
    const uint8_t* last = Item(h, count - 1);
    if (end > R32(last, kItemEndAt) || (begin == R32(last, kItemBeginAt) && end == R32(last, kItemEndAt))) {
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  uint8_t* item = Item(h, count);
  pruli_memset(item, 0, kTimedItemSize);
  W32(item, kItemDataAt, cache_ref_put(data));
  W32(item, kItemBeginAt, begin);
  W32(item, kItemEndAt, end);
  W32(item, kItemLengthAt, static_cast<uint32_t>(length));
  W32(item, kItemFormatAt, format);
  W32(item, kItemPaddingAt, padding);
  W16(item, kItemWidthAt, width);
  W16(item, kItemHeightAt, height);
  W32(h, kCountAt, static_cast<uint32_t>(count + 1));
  return 0;
}

// Wraps a finished header in a record without copying it, so the block must live as long as the
// record. At least one item is required. The record's span runs from the earliest begin to the
// latest end: items 10 to 50 and 30 to 90 give 10 to 90.
int init_timed_cache_file(cachefile* out, void* header, int32_t size) {
  auto* h = static_cast<uint8_t*>(header);
  if (out == nullptr || h == nullptr || size < kTimedMinimumBlock || !HeaderOk(h) || Count(h) <= 0 ||
      Capacity(h) < Count(h) || kTimedHeaderSize + static_cast<int64_t>(kTimedItemSize) * Capacity(h) > size) {
    return kPruliInvalid;
  }
  pruli_memset(out, 0, kCacheRecordSize);
  Set32(out, kCacheFormatAt, kCacheTypeTimed);
  uint32_t begin = kNever, end = 0;
  for (int i = 0; i < Count(h); i++) {
    if (R32(Item(h, i), kItemBeginAt) < begin) begin = R32(Item(h, i), kItemBeginAt);
    if (R32(Item(h, i), kItemEndAt) > end) end = R32(Item(h, i), kItemEndAt);
  }
  Set32(out, kCacheBeginAt, begin);
  Set32(out, kCacheEndAt, end);
  Set32(out, kCacheLengthAt, static_cast<uint32_t>(size));
  Set32(out, kCacheAllocatedAt, static_cast<uint32_t>(size));
  Set32(out, kCacheBufferAt, cache_ref_put(h));
  return 0;
}

// Inserts an item in sorted position, creating or enlarging the block as needed, and takes over
// its buffer. If the call fails, the item keeps its buffer. An existing file must share a flag
// with flags and already hold an item.
int append_timed_cache_file(cachefile* f, cachefile* item, uint32_t flags) {
  if (f == nullptr || item == nullptr || (flags & (kTimedFlagTextures | kTimedFlagTexts)) == 0) return kPruliInvalid;
  gluecontext* ctx = EngineOf(f);
  uint8_t* h;
  if (get_cache_raw_buffer(f) == nullptr) {
    void* block = glueAllocMemory(ctx, kCacheMemTable, kTimedMinimumBlock);
    if (block == nullptr) return kPruliNoMemory;
    pruli_memset(block, 0, kTimedMinimumBlock);
    set_cache_raw_buffer(f, block);
    Set8(f, kCacheDataOffsetAt, 0);
    Set32(f, kCacheAllocatedAt, kTimedMinimumBlock);
    Set32(f, kCacheFormatAt, kCacheTypeTimed);
    h = static_cast<uint8_t*>(block);
    W32(h, kMagicAt, kTimedMagic);
    W32(h, kVersionAt, kTimedVersion);
    W32(h, kFlagsAt, flags);
    W32(h, kCurrentAt, static_cast<uint32_t>(-1));
    W32(h, kCapacityAt, 1);
  } else {
    h = CheckedHeader(f);
    if (h == nullptr || (R32(h, kFlagsAt) & flags) == 0 || Count(h) < 1) return kPruliInvalid;
    if (Count(h) == Capacity(h)) {
      // Grows by two slots at a time. The copied header still has the old capacity, so the new one
      // is written after the copy.
      int32_t size = kTimedHeaderSize + kTimedItemSize * (Count(h) + 2);
      auto* grown = static_cast<uint8_t*>(glueAllocMemory(ctx, kCacheMemTable, size));
      if (grown == nullptr) return kPruliNoMemory;
      pruli_memset(grown, 0, size);
      pruli_memcpy(grown, h, kTimedHeaderSize + kTimedItemSize * Count(h));
      W32(grown, kCapacityAt, static_cast<uint32_t>(Count(h) + 2));
      // Frees the raw buffer and not h, because h may lie at an offset inside it. The items' data
      // is untouched, as their references were copied.
      glueFreeMemory(ctx, get_cache_raw_buffer(f));
      set_cache_raw_buffer(f, grown);
      Set8(f, kCacheDataOffsetAt, 0);
      Set32(f, kCacheAllocatedAt, static_cast<uint32_t>(size));
      h = grown;
    }
  }
  uint32_t begin = Get32(item, kCacheBeginAt), end = Get32(item, kCacheEndAt);
  int count = Count(h);
  // Two items with the same span could not be told apart by the update, so an exact duplicate is
  // refused.
  for (int i = 0; i < count; i++) {
    if (R32(Item(h, i), kItemBeginAt) == begin && R32(Item(h, i), kItemEndAt) == end) return kPruliInvalid;
  }
  int at = count;
  // The new item goes before the first one that ends earlier. With ends 100, 50 and 20, an end of
  // 60 goes to index 1 and an end of 50 to index 2, after its equal.
  for (int i = 0; i < count; i++) {
    if (R32(Item(h, i), kItemEndAt) < end) {
      at = i;
      break;
    }
  }
  pruli_memmove(Item(h, at + 1), Item(h, at), kTimedItemSize * (count - at));
  uint8_t* slot = Item(h, at);
  pruli_memset(slot, 0, kTimedItemSize);
  W32(slot, kItemLengthAt, Get32(item, kCacheLengthAt));
  W32(slot, kItemFormatAt, Get32(item, kCacheFormatAt));
  W32(slot, kItemPaddingAt, Get32(item, kCachePaddingAt));
  W16(slot, kItemWidthAt, Get16(item, kCacheWidthAt));
  W16(slot, kItemHeightAt, Get16(item, kCacheHeightAt));
  W32(slot, kItemBeginAt, begin);
  W32(slot, kItemEndAt, end);
  // The item's buffer reference moves to the timed file.
  W32(slot, kItemDataAt, Get32(item, kCacheBufferAt));
  slot[kItemDataOffsetAt] = *At(item, kCacheDataOffsetAt);
  // Without this the item record would still refer to the buffer, and releasing it would free data
  // the timed file now owns.
  Set32(item, kCacheBufferAt, 0);
  W32(h, kCountAt, static_cast<uint32_t>(count + 1));
  uint32_t record_end = Get32(f, kCacheEndAt);
  if (record_end == kNever || end > record_end) Set32(f, kCacheEndAt, end);
  uint32_t record_begin = Get32(f, kCacheBeginAt);
  if (begin < record_begin || record_begin == 0) Set32(f, kCacheBeginAt, begin);
  // A stored time in the future would make update_timed_cache_file return early, and the new item
  // would not be considered.
  Set32(f, kCacheNextUpdateAt, 0);
  return 0;
}

// Frees the data of the items but keeps the block, the item count and their time spans. It does
// nothing, and returns 0, while the record is marked as waiting or has no engine.
int release_timed_cache_item(cachefile* f) {
  if (f == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (get_cache_raw_buffer(f) == nullptr || Get32(f, kCacheAllocatedAt) == 0) return 0;
  gluecontext* ctx = EngineOf(f);
  if (*At(f, kCacheWaitingAt) != 0 || ctx == nullptr) return 0;
  uint8_t* h = CheckedHeader(f);
  if (h == nullptr) return kPruliInvalid;
  cachecontext* cache = get_cache_of_file(f);
  // Only records in the cache table count towards the total, so a record held elsewhere must not
  // reduce it.
  bool accounted = is_cache_table_file(cache, f) != 0;
  for (int i = 0; i < Count(h); i++) {
    uint8_t* item = Item(h, i);
    // Items released before are passed over, which makes a repeated call harmless to the total.
    if (ItemData(item) == nullptr) continue;
    if (accounted) add_cache_total(cache, -static_cast<int32_t>(R32(item, kItemLengthAt)));
    FreeItemData(ctx, item);
    W32(item, kItemLengthAt, 0);
  }
  return 0;
}

// Works on a bare header, without a record, and so leaves the cache total alone. The loop is
// bounded by the capacity too, since HeaderOk does not compare it with the count. The header block
// itself stays with the caller.
void free_timed_cache_items(gluecontext* ctx, void* header) {
  auto* h = static_cast<uint8_t*>(header);
  if (!HeaderOk(h)) return;
  for (int i = 0; i < Count(h) && i < Capacity(h); i++) FreeItemData(ctx, Item(h, i));
  W32(h, kCountAt, 0);
}

// Makes the item with the shortest span around the given time current and works out when that
// choice may change. At 100, with items 0 to never, 50 to 200 and 90 to 120, the last one wins and
// the next update is at 121. With purge set, expired items are removed as well.
int update_timed_cache_file(cachefile* f, int64_t time_ms, int purge) {
  if (f == nullptr || *At(f, kCacheWaitingAt) != 0) return PRULI_REPORT(kPruliInvalid);
  uint8_t* h = CheckedHeader(f);
  if (h == nullptr) return kPruliInvalid;
  auto now = static_cast<uint32_t>(time_ms / 1000);
  if (Get32(f, kCacheNextUpdateAt) > now) return 0;
  cachecontext* cache = get_cache_of_file(f);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  int current = -1;
  uint32_t next = kNever, best = 0;
  int expired = -1;
  int count = Count(h);
  for (int i = 0; i < count; i++) {
    const uint8_t* item = Item(h, i);
    uint32_t begin = R32(item, kItemBeginAt), end = R32(item, kItemEndAt);
    // Items are sorted by falling end, so all after the first expired one have expired too and the
    // scan can stop.
    if (end < now) {
      expired = i;
      break;
    }
    if (begin > now) {
      // An item still to come may take over when it begins, so the earliest such begin limits the
      // next update.
      if (begin < next) next = begin;
      continue;
    }
    uint32_t d = end - begin;
    if (best == 0 || d < best) {
      current = i;
      best = d;
      // The end second itself is still valid, so the change comes one second later. A span without
      // expiry sets no time.
      if (end != kNever && end + 1 < next) next = end + 1;
    }
  }
  W32(h, kCurrentAt, static_cast<uint32_t>(current));
  if (purge != 0 && expired >= 0) {
    gluecontext* ctx = EngineOf(f);
    // Removes from the back, so the remaining items stay in place and the count is right after
    // each step. The check refuses to remove an item that is still valid or the current one.
    for (int i = count - 1; i >= expired; i--) {
      uint8_t* item = Item(h, i);
      if (R32(item, kItemEndAt) >= now || i <= current) return PRULI_REPORT(kPruliInvalid);
      if (is_cache_table_file(cache, f)) add_cache_total(cache, -static_cast<int32_t>(R32(item, kItemLengthAt)));
      FreeItemData(ctx, item);
      pruli_memset(item, 0, kTimedItemSize);
      W32(h, kCountAt, static_cast<uint32_t>(Count(h) - 1));
    }
    if (current >= Count(h)) return PRULI_REPORT(kPruliInvalid);
  }
  if (current < 0) {
    // With nothing current and nothing to come, the stored time is left as it was, and later calls
    // scan again.
    if (next != kNever) Set32(f, kCacheNextUpdateAt, next);
    return 0;
  }
  const uint8_t* item = Item(h, current);
  // The record takes on the size, length and padding of the current item, so the plain getters
  // describe it. The allocated size remains that of the header block, which CheckedHeader measures
  // against.
  Set32(f, kCacheWatermarkAt, Get32(f, kCacheWatermarkAt) + 1);
  Set16(f, kCacheWidthAt, R16(item, kItemWidthAt));
  Set16(f, kCacheHeightAt, R16(item, kItemHeightAt));
  Set32(f, kCacheLengthAt, R32(item, kItemLengthAt));
  Set32(f, kCachePaddingAt, R32(item, kItemPaddingAt));
  Set32(f, kCacheNextUpdateAt, next);
  return 0;
}

// Gives the next time, in seconds, at which the cache may need an update, or kNever if none is
// found. Timed records are updated and purged on the way, so the call changes the cache and holds
// its lock throughout.
int cache_find_next_update_time(cachecontext* cache, void* reserved, int64_t time_ms, uint32_t* out_next) {
  (void)reserved;
  if (out_next == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_next = kNever;
  if (cache == nullptr || time_ms < 0) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  auto now = static_cast<uint32_t>(static_cast<uint64_t>(time_ms) / 1000);
  uint32_t best = 0, result = kNever;
  for (int i = 1; i < get_cache_count(cache); i++) {
    cachefile* f = get_cache_file(cache, i);
    if (Get32(f, kCacheFormatAt) == kCacheTypeTimed) {
      // Waiting records are passed over, since the update would report them as an error; the time
      // they already have is still used.
      if (*At(f, kCacheWaitingAt) == 0) update_timed_cache_file(f, time_ms, 1);
      uint32_t next = Get32(f, kCacheNextUpdateAt);
      // 0 means no update time has been worked out and must not win as the earliest.
      if (next != 0 && next < result) result = next;
      continue;
    }
    uint32_t begin = Get32(f, kCacheBeginAt), end = Get32(f, kCacheEndAt);
    if (begin > now) {
      if (begin < result) result = begin;
      continue;
    }
    if (end >= now) {
      uint32_t d = end - begin;
      if (best == 0 || d < best) {
        best = d;
        if (end != kNever && end + 1 < result) result = end + 1;
      }
    }
  }
  unlock_cache(cache);
  *out_next = result;
  return 0;
}

// Stores a copy of the pixels as an ordinary record with a validity span. A record with the same
// name hash and the same span is replaced; otherwise an idle one is taken, so several spans of one
// name can exist side by side.
int load_cache_timed_texture(cachecontext* cache, const char* name, uint32_t begin, uint32_t end, uint32_t format,
                             int width, int height, int row_bytes, int32_t size, const void* pixels) {
  (void)row_bytes;
  if (name == nullptr || name[0] == '\0' || size <= 0 || pixels == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (cache == nullptr) {
    PRULI_LOG_ERROR(kPruliNotFound, "File not found.", name);
    return kPruliNotFound;
  }
  uint32_t hash = pruli_hash(name, pruli_strlen(name));
  lock_cache(cache);
  cachefile* f = nullptr;
  for (int i = 1; f == nullptr && i < get_cache_count(cache); i++) {
    cachefile* r = get_cache_file(cache, i);
    if (Get32(r, kCacheHashAt) == hash && Get32(r, kCacheBeginAt) == begin && Get32(r, kCacheEndAt) == end) f = r;
  }
  if (f == nullptr) f = FreeRecord(cache);
  if (f == nullptr || reset_cache_file(f, 1) != 0) {
    unlock_cache(cache);
    PRULI_LOG_ERROR(kPruliNotFound, "File not found.", name);
    return kPruliNotFound;
  }
  // Allocated only once a record is ready, so the earlier failure has nothing to free. If this
  // allocation fails, the record has already been reset and its old content is gone.
  void* data = glueAllocMemory(cache->ctx, kCacheMemTable, size);
  if (data == nullptr) {
    unlock_cache(cache);
    PRULI_LOG_ERROR(kPruliNoMemory, "Out of memory.", name);
    return PRULI_REPORT(kPruliNoMemory);
  }
  pruli_memcpy(data, pixels, size);
  set_cache_raw_buffer(f, data);
  Set32(f, kCacheHashAt, hash);
  Set32(f, kCacheLengthAt, static_cast<uint32_t>(size));
  Set32(f, kCacheAllocatedAt, static_cast<uint32_t>(size));
  Set32(f, kCacheBeginAt, begin);
  Set32(f, kCacheEndAt, end);
  Set16(f, kCacheUsedAt, kCacheUseFresh);
  Set32(f, kCacheCtxAt, cache->ctx_ref);
  Set16(f, kCacheWidthAt, width);
  Set16(f, kCacheHeightAt, height);
  // Keeps the base code only; compression and premultiplied bits are not stored.
  Set32(f, kCacheFormatAt, format & 0x0FFFFFFFu);
  Set32(f, kCachePaddingAt, 0);
  cache->total += size;
  unlock_cache(cache);
  return 0;
}

// Packs all texts into one block: a 12-byte entry for each, then the texts with their terminators
// in the same order. For "ab" and "c" that is 24 + 3 + 2 = 29 bytes, the texts starting at 24 and
// 27. n stops at 255 because the record keeps it in one byte.
int load_cache_timed_strings(cachecontext* cache, const char* name, const cache_timed_string* items, int n) {
  if (n < 1 || n > 255 || name == nullptr || name[0] == '\0' || items == nullptr) return PRULI_REPORT(kPruliInvalid);
  int64_t size = 12LL * n;
  for (int i = 0; i < n; i++) {
    if (items[i].text == nullptr) return PRULI_REPORT(kPruliInvalid);
    size += pruli_strlen(items[i].text) + 1;
  }
  if (cache == nullptr) {
    PRULI_LOG_ERROR(kPruliNotFound, "File not found", name);
    return kPruliNotFound;
  }
  if (size > 0x7FFFFFFF) return PRULI_REPORT(kPruliTooLarge);
  auto* block = static_cast<uint8_t*>(glueAllocMemory(cache->ctx, kCacheMemTable, static_cast<int>(size)));
  if (block == nullptr) return PRULI_REPORT(kPruliNoMemory);
  int at = 12 * n;
  for (int i = 0; i < n; i++) {
    W32(block, 12 * i, 0);  // rebuilt by readers from the texts
    W32(block, 12 * i + 4, items[i].begin);
    W32(block, 12 * i + 8, items[i].end);
    int length = pruli_strlen(items[i].text) + 1;
    pruli_memcpy(block + at, items[i].text, length);
    at += length;
  }
  uint32_t hash = pruli_hash(name, pruli_strlen(name));
  lock_cache(cache);
  cachefile* f = nullptr;
  // Matches by name hash alone, whatever the span, because one record carries all the spans of the
  // name.
  for (int i = 1; f == nullptr && i < get_cache_count(cache); i++) {
    if (Get32(get_cache_file(cache, i), kCacheHashAt) == hash) f = get_cache_file(cache, i);
  }
  if (f == nullptr) f = FreeRecord(cache);
  int result = 0;
  if (f == nullptr || reset_cache_file(f, 1) != 0) {
    PRULI_LOG_ERROR(kPruliNotFound, "File not found", name);
    result = kPruliNotFound;
  } else {
    set_cache_raw_buffer(f, block);
    // Null marks the block as handed over to the record; a block still set after the unlock is
    // freed.
    block = nullptr;
    Set32(f, kCacheLengthAt, static_cast<uint32_t>(size));
    Set32(f, kCacheAllocatedAt, static_cast<uint32_t>(size));
    Set32(f, kCacheFormatAt, kCacheTypeText);
    Set32(f, kCacheHashAt, hash);
    Set8(f, kCacheItemCountAt, n);
    Set16(f, kCacheUsedAt, kCacheUseFresh);
    // The record as a whole is valid at any time, as the entries in the block have their own
    // spans.
    Set32(f, kCacheBeginAt, 0);
    Set32(f, kCacheEndAt, kNever);
    Set32(f, kCacheCtxAt, cache->ctx_ref);
    cache->total += static_cast<int32_t>(size);
  }
  unlock_cache(cache);
  if (block != nullptr) glueFreeMemory(cache->ctx, block);
  return result != 0 ? PRULI_REPORT(result) : 0;
}

// --- Stored files ----------------------------------------------------------------

int write_timed_cache_file(const void* header, cache_timed_writer write, void* user) {
  auto* h = static_cast<const uint8_t*>(header);
  if (!HeaderOk(h) || write == nullptr || Count(h) < 0 || Count(h) > Capacity(h)) return kPruliInvalid;
  int count = Count(h);
  int header_size = kTimedHeaderSize + kTimedItemSize * count;
  if (header_size < kTimedMinimumBlock) header_size = kTimedMinimumBlock;
  uint8_t head[kTimedHeaderSize + kTimedItemSize];
  pruli_memcpy(head, h, kTimedHeaderSize);
  // Unused slots are not stored, so the capacity in the file equals the count.
  W32(head, kCapacityAt, static_cast<uint32_t>(count));
  if (write(user, head, kTimedHeaderSize) != 0) return kPruliInvalid;
  uint32_t offset = static_cast<uint32_t>(header_size);
  for (int i = 0; i < count; i++) {
    uint8_t item[kTimedItemSize];
    pruli_memcpy(item, Item(h, i), kTimedItemSize);
    // The bytes before the data offset are stored as well, since the data is written from the
    // start of its allocation.
    int32_t length = static_cast<int32_t>(R32(item, kItemLengthAt)) + item[kItemDataOffsetAt];
    W32(item, kItemDataAt, offset);  // an offset in the file, never an address
    // Rounds as the padding below does: 5 bytes of data move the next offset by 8, and 3 zeros
    // follow them.
    offset += static_cast<uint32_t>(length + 3) & ~3u;
    if (write(user, item, kTimedItemSize) != 0) return kPruliInvalid;
  }
  static const uint8_t kZero[kTimedMinimumBlock] = {};
  int written = kTimedHeaderSize + kTimedItemSize * count;
  if (written < header_size && write(user, kZero, header_size - written) != 0) return kPruliInvalid;
  for (int i = 0; i < count; i++) {
    const uint8_t* item = Item(h, i);
    int32_t length = static_cast<int32_t>(R32(item, kItemLengthAt)) + item[kItemDataOffsetAt];
    if (write(user, ItemData(item), length) != 0) return kPruliInvalid;
    int pad = ((length + 3) & ~3) - length;
    if (pad > 0 && write(user, kZero, pad) != 0) return kPruliInvalid;
  }
  return 0;
}

// Rebuilds a header and its items from a stored file. All offsets, lengths and the order are
// checked before anything is allocated. The data is copied, so file is not needed afterwards.
int read_timed_cache_file(gluecontext* ctx, const uint8_t* file, int32_t size, void** holder, int32_t* allocated,
                          int32_t* out_length) {
  if (file == nullptr || holder == nullptr || allocated == nullptr || size < kTimedMinimumBlock || !IsAligned(file) ||
      R32(file, kMagicAt) != kTimedMagic || R32(file, kVersionAt) != kTimedVersion) {
    return kPruliInvalid;
  }
  int count = Count(file);
  if (count < 0 || count > Capacity(file) || kTimedHeaderSize + static_cast<int64_t>(kTimedItemSize) * count > size) {
    return kPruliInvalid;
  }
  // Every item's data must lie inside the file, after the item headers.
  uint32_t first_data = static_cast<uint32_t>(kTimedHeaderSize + kTimedItemSize * count);
  for (int i = 0; i < count; i++) {
    const uint8_t* item = Item(file, i);
    uint64_t offset = R32(item, kItemDataAt);
    int64_t length = static_cast<int32_t>(R32(item, kItemLengthAt));
    // The sum is made in 64 bits, so a large offset cannot wrap around and seem to lie inside the
    // file.
    if (length < 0 || offset < first_data ||
        offset + item[kItemDataOffsetAt] + static_cast<uint64_t>(length) > static_cast<uint64_t>(size)) {
      return kPruliInvalid;
    }
    // update_timed_cache_file stops at the first expired item, so a file out of order must be
    // refused.
    if (i > 0 && R32(item, kItemEndAt) > R32(Item(file, i - 1), kItemEndAt)) return kPruliInvalid;
  }
  int32_t length = 0;
  // An empty file still gets one slot, because the header function refuses a capacity of 0.
  int result =
      init_timed_cache_file_header(ctx, holder, &length, allocated, R32(file, kFlagsAt), count > 0 ? count : 1);
  if (result != 0) return result;
  auto* h = static_cast<uint8_t*>(*holder);
  for (int i = 0; i < count; i++) {
    const uint8_t* item = Item(file, i);
    int32_t bytes = static_cast<int32_t>(R32(item, kItemLengthAt)) + item[kItemDataOffsetAt];
    void* data = glueAllocMemory(ctx, kCacheMemTable, bytes > 0 ? bytes : 1);
    if (data == nullptr) {
      result = kPruliNoMemory;
      break;
    }
    pruli_memcpy(data, file + R32(item, kItemDataAt), bytes);
    uint8_t* slot = Item(h, i);
    pruli_memcpy(slot, item, kTimedItemSize);
    // Replaces the file offset copied with the item by a live reference.
    W32(slot, kItemDataAt, cache_ref_put(data));
    // Raised only when the slot is complete, so that after a failed allocation the clean-up below
    // frees just the items that own data.
    W32(h, kCountAt, static_cast<uint32_t>(i + 1));
  }
  if (result != 0) {
    for (int i = 0; i < Count(h); i++) FreeItemData(ctx, Item(h, i));
    W32(h, kCountAt, 0);
    return result;
  }
  if (out_length != nullptr) *out_length = length;
  return 0;
}

}  // extern "C"
