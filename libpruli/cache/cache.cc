// The asset cache's table: records, references, accounting and eviction.
#include "cache/cache.h"

#include "cache/cache_internal.h"
#include "cache/cache_timed.h"
#include "gl/gfx.h"
#include "prulilib/prulilib.h"

#if !defined(VEK_MCU)
#include <time.h>
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
#include <mutex>
#endif

using namespace cache_detail;

// Keeps asset records in a table that shares one block with the cache context, and accounts for
// the bytes their buffers hold. create_cache_entry claims the least used idle record for a path,
// lookups find it by path hash or message id, and reset_cache_file makes it idle again and gives
// up its data. release_cache_memory evicts through the same reset. Calls that hold the cache mutex
// reach code that locks it again, so the mutex has to be recursive. Resizing and deleting first
// wait for open records to close.
extern "C" void cache_function(void) {}

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
// The side table behind 4-byte references on a 64-bit build. Reference r
// (r >= 2) names slot r - 2; 0 is none and 1 "data follows the record".
constexpr uint32_t kRefSlots = 1u << 16;
// Slot 0 is reference 2, and the last slot, 65535, is reference 65537.
constexpr uint32_t kRefBase = 2;
std::mutex g_ref_lock;
const void* g_refs[kRefSlots];
// The slot where the next search for a free one starts; guarded by g_ref_lock like the table.
uint32_t g_ref_hint;
#endif

void DefaultSleep(int ms) {
#if defined(VEK_MCU)
  thread_sleep(ms);
#else
  // 1500 ms becomes 1 s and 500000000 ns, which keeps the nanoseconds below one second as
  // nanosleep requires.
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps the
  // rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
#endif
}

cachecontext* CacheOf(gluecontext* ctx) { return static_cast<cachecontext*>(glueGetCacheContext(ctx)); }

// Zeroing leaves a record with no buffer, no open count and hash 0. The descriptor is the record's
// own index, and reset_cache_file leaves it in place.
void InitRecord(cachecontext* cache, cachefile* f, uint32_t index, uint32_t end) {
  pruli_memset(f, 0, kCacheRecordSize);
  Set32(f, kCacheDescriptorAt, index);
  Set32(f, kCacheEndAt, end);
  (void)cache;
}

// The record with the smallest use counter among those `eligible` accepts;
// the lowest index wins ties. Null when none.
template <typename Pred>
cachefile* LeastUsed(cachecontext* cache, Pred eligible) {
  cachefile* best = nullptr;
  int best_used = 0;
  // Record 0 is a placeholder and is skipped by the scans. Both callers hold the cache lock, so
  // the record found is still idle when they reset it.
  for (uint32_t i = 1; i < cache->count; i++) {
    cachefile* f = &cache->records()[i];
    if (!eligible(f)) continue;
    int used = Get16(f, kCacheUsedAt);
    if (best == nullptr || used < best_used) {
      best = f;
      best_used = used;
    }
  }
  return best;
}

// Polls for open records to close, at most 20 sleeps in all.
void WaitForOpenRecords(cachecontext* cache) {
  // The budget covers the whole table, not each record. Records may still be open on return, so
  // callers have to look again.
  int sleeps = 0;
  for (uint32_t i = 1; i < cache->count && sleeps < kCacheWaitPolls;) {
    lock_cache(cache);
    bool open = Get8(&cache->records()[i], kCacheOpenAt) > 0;
    // Unlocked before sleeping, so that the thread using the record can get the lock and close it.
    unlock_cache(cache);
    if (!open) {
      i++;
      continue;
    }
    cache_sleep(cache, kCacheWaitMs);
    sleeps++;
  }
}

}  // namespace

namespace cache_detail {

// Makes the buffer at least size bytes but does not keep its contents: when it has to grow, the
// old block is freed before the new one is allocated. If that allocation fails, the holder is null
// and allocated is 0.
bool GrowBuffer(gluecontext* ctx, int kind, void** holder, int32_t* allocated, int32_t size) {
  if (size < 0) return false;
  if (*holder != nullptr && *allocated >= size) return true;
  if (*holder != nullptr) glueFreeMemory(ctx, *holder);
  *holder = nullptr;
  *allocated = 0;
  // glueAllocMemory returns null for size 0, which would look like a failure here. One byte gives
  // an empty request a real block, recorded as 0 bytes.
  void* block = glueAllocMemory(ctx, kind, size > 0 ? size : 1);
  if (block == nullptr) return false;
  *holder = block;
  *allocated = size;
  return true;
}

uint32_t NowSeconds(gluecontext* ctx) { return static_cast<uint32_t>(glueEpochTime(ctx) / 1000); }

}  // namespace cache_detail

extern "C" {

// --- References --------------------------------------------------------------

uint32_t cache_ref_put(const void* pointer) {
  if (pointer == nullptr) return 0;
#if UINTPTR_MAX > 0xFFFFFFFFu
  // The search starts after the slot used last and wraps around, so a dropped slot is normally
  // reused late. Putting one pointer twice gives two references, each to be dropped on its own. A
  // full table gives 0, the same as a null pointer.
  std::lock_guard<std::mutex> lock(g_ref_lock);
  for (uint32_t n = 0; n < kRefSlots; n++) {
    uint32_t slot = (g_ref_hint + n) % kRefSlots;
    if (g_refs[slot] == nullptr) {
      g_refs[slot] = pointer;
      g_ref_hint = (slot + 1) % kRefSlots;
      return slot + kRefBase;
    }
  }
  PRULI_REPORT(kPruliNoMemory);
  return 0;
#else
  // A pointer fits into the 4 bytes here, so it serves as its own reference and needs no slot.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
#endif
}

void* cache_ref_get(uint32_t ref) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  if (ref < kRefBase || ref - kRefBase >= kRefSlots) return nullptr;
  std::lock_guard<std::mutex> lock(g_ref_lock);
  return const_cast<void*>(g_refs[ref - kRefBase]);
#else
  // The two lowest values are not addresses: no buffer, and data that follows the record.
  return ref < kCacheBufferFollows + 1 ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(ref));
#endif
}

// Frees the slot, not the memory it points to.
void cache_ref_drop(uint32_t ref) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  if (ref < kRefBase || ref - kRefBase >= kRefSlots) return;
  std::lock_guard<std::mutex> lock(g_ref_lock);
  g_refs[ref - kRefBase] = nullptr;
#else
  (void)ref;
#endif
}

uint32_t cache_get32(const cachefile* file, int at) { return Get32(file, at); }
void cache_set32(cachefile* file, int at, uint32_t value) { Set32(file, at, value); }

// --- Context -----------------------------------------------------------------

void* create_cache(gluecontext* ctx) {
  // One more than the usable number, because record 0 is a placeholder.
  const int records = kCacheDefaultRecords + 1;
  int size = static_cast<int>(sizeof(cachecontext)) + records * kCacheRecordSize;
  auto* cache = static_cast<cachecontext*>(glueAllocMemory(ctx, kCacheMemTable, size));
  if (cache == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(cache, 0, size);
  cache->mutex = static_cast<thread_mutex*>(glueAllocMemory(ctx, kCacheMemMutex, sizeof(thread_mutex)));
  // The mutex is created only if its memory exists. Failing here is simple to undo, since the
  // engine reference has not been taken yet.
  if (cache->mutex == nullptr || create_thread_mutex(cache->mutex) != 0) {
    if (cache->mutex != nullptr) glueFreeMemory(ctx, cache->mutex);
    glueFreeMemory(ctx, cache);
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  cache->ctx = ctx;
  // Records name their engine by this one shared reference, so it must live as long as the table;
  // delete_cache drops it.
  cache->ctx_ref = cache_ref_put(ctx);
  cache->state = kCacheRunning;
  cache->count = static_cast<uint32_t>(records);
  for (uint32_t i = 0; i < cache->count; i++) InitRecord(cache, &cache->records()[i], i, 0xFFFFFFFFu);
  return cache;
}

// Marks the cache as stopping, waits for workers and then for open records, destroys the mutex,
// releases the data and frees the context last. If the mutex cannot be destroyed, it returns with
// the table still allocated.
int delete_cache(void* handle) {
  auto* cache = static_cast<cachecontext*>(handle);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  cache->state = kCacheStopping;
  // Workers hold records and the context: never free under them. The first
  // 20 polls follow the usual bound; after that the wait goes on (logged),
  // since a load always ends.
  for (int polls = 0;; polls++) {
    lock_cache(cache);
    uint32_t workers = cache->workers;
    unlock_cache(cache);
    if (workers == 0) break;
    if (polls == kCacheWaitPolls) {
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "delete_cache: waiting for %u update workers",
                   static_cast<unsigned>(workers));
    }
    cache_sleep(cache, kCacheWaitMs);
  }
  // This wait is bounded, unlike the one for workers, so the loop below logs records that are
  // still open.
  WaitForOpenRecords(cache);
  for (uint32_t i = 1; i < cache->count; i++) {
    if (Get8(&cache->records()[i], kCacheOpenAt) > 0) {
      console_printf("PRULI: delete_cache: File not closed: %u\n", static_cast<unsigned>(i));
    }
  }
  gluecontext* ctx = cache->ctx;
  int result = delete_thread_mutex(cache->mutex);
  if (result != 0) return PRULI_REPORT(result);
  // From here lock_cache refuses and add_cache_total works without the mutex, which no longer
  // exists. The resets below depend on that.
  cache->state = kCacheDeleted;
  for (uint32_t i = 1; i < cache->count; i++) {
    cachefile* f = &cache->records()[i];
    if (Get8(f, kCacheOpenAt) > 0) continue;  // still held: keeps its data
    // reset_cache_file finds the cache through ctx_ref and the engine's cache pointer, and frees
    // buffers only if it does. Both are therefore cleared after this loop.
    int r = reset_cache_file(f, 1);
    if (r != 0) PRULI_LOG_ERROR(r, "Cannot reset cache file", nullptr);
  }
  cache->total = 0;
  // The engine may have been given another cache meanwhile, and that one must stay attached.
  if (glueGetCacheContext(ctx) == cache) glueSetCacheContext(ctx, nullptr);
  cache_ref_drop(cache->ctx_ref);
  glueFreeMemory(ctx, cache->mutex);
  glueFreeMemory(ctx, cache);
  return 0;
}

// Empties the records and, for a new_count above 0, resizes the table to that many usable records.
// Resizing may move the whole context, so pointers to the cache and its records are void
// afterwards and the new address has to be fetched from the engine.
int reset_cache(cachecontext* cache, int new_count) {
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The table already has this size, so the records keep their data too. For a new_count of 32,
  // count is 33.
  if (new_count != 0 && static_cast<uint32_t>(new_count) + 1 == cache->count) return 0;
  int32_t state = cache->state;
  cache->state = kCacheStopping;
  WaitForOpenRecords(cache);
  lock_cache(cache);
  int result = 0;
  // Moving the table would break pointers held to open records, so one open record stops a resize
  // before anything is reset. With new_count 0 the table stays in place; open records are skipped
  // and the others reset.
  for (uint32_t i = 1; new_count > 0 && i < cache->count; i++) {
    if (Get8(&cache->records()[i], kCacheOpenAt) > 0) result = kPruliInvalid;
  }
  for (uint32_t i = 1; result == 0 && i < cache->count; i++) {
    cachefile* f = &cache->records()[i];
    if (Get8(f, kCacheOpenAt) > 0) {
      PRULI_LOG_ERROR(kPruliNotPermitted, "Cannot reset cache file", nullptr);
      continue;
    }
    result = reset_cache_file(f, 1);
  }
  ForgetFailure(cache, 0);
  cachecontext* resized = cache;
  if (result == 0 && new_count > 0) {
    int size = static_cast<int>(sizeof(cachecontext)) + (new_count + 1) * kCacheRecordSize;
    resized = static_cast<cachecontext*>(glueReallocMemory(cache->ctx, kCacheMemTable, cache, size));
    // A failed reallocation leaves the old block valid, so the cache goes on at its former size,
    // though its records are already empty.
    if (resized == nullptr) {
      resized = cache;
      result = kPruliNoMemory;
    } else {
      // Growing from a count of 33 to 48 usable records initialises records 33 to 48. Shrinking
      // initialises none.
      for (uint32_t i = resized->count; i < static_cast<uint32_t>(new_count) + 1; i++) {
        InitRecord(resized, &resized->records()[i], i, 0);
      }
      resized->count = static_cast<uint32_t>(new_count) + 1;
      glueSetCacheContext(resized->ctx, resized);
    }
  }
  // cache may point to freed memory by now. The mutex has its own block, so unlocking through
  // resized releases the lock taken above.
  unlock_cache(resized);
  resized->state = state;
  if (result != 0) return PRULI_REPORT(result);
  return 0;
}

cachefile* get_cache_file(cachecontext* cache, int index) {
  if (cache == nullptr || index <= 0 || static_cast<uint32_t>(index) >= cache->count) {
    PRULI_REPORT(kPruliBadNumber);
    return nullptr;
  }
  return &cache->records()[index];
}

int lock_cache(void* handle) {
  auto* cache = static_cast<cachecontext*>(handle);
  // The state is tested first because the mutex is gone once it reads kCacheDeleted.
  if (cache == nullptr || cache->state == kCacheDeleted) return PRULI_REPORT(kPruliInvalid);
  return lock_thread_mutex(cache->mutex, kThreadLockBlocking);
}

int unlock_cache(void* handle) {
  auto* cache = static_cast<cachecontext*>(handle);
  if (cache == nullptr || cache->state == kCacheDeleted) return PRULI_REPORT(kPruliInvalid);
  return unlock_thread_mutex(cache->mutex);
}

int is_cache_stopped(cachecontext* cache) { return cache == nullptr || cache->state != kCacheRunning; }
int get_cache_count(cachecontext* cache) { return cache != nullptr ? static_cast<int>(cache->count) : 0; }
int32_t get_cache_total(cachecontext* cache) { return cache != nullptr ? cache->total : 0; }
int get_cache_workers(cachecontext* cache) { return cache != nullptr ? static_cast<int>(cache->workers) : 0; }
gluecontext* get_cache_engine(cachecontext* cache) { return cache != nullptr ? cache->ctx : nullptr; }

cachecontext* get_cache_of_file(const cachefile* file) {
  if (file == nullptr) return nullptr;
  // Goes through the engine to the cache it has now, so the result is right even after a resize
  // moved the table. A record that was not claimed yet has reference 0 and yields null.
  auto* ctx = static_cast<gluecontext*>(cache_ref_get(Get32(file, kCacheCtxAt)));
  return ctx != nullptr ? CacheOf(ctx) : nullptr;
}

void set_cache_sleep_function(cachecontext* cache, cache_sleep_func sleep, void* user) {
  if (cache == nullptr) return;
  cache->sleep = sleep;
  cache->sleep_user = user;
}

void cache_sleep(cachecontext* cache, int ms) {
  if (cache != nullptr && cache->sleep != nullptr) {
    cache->sleep(cache->sleep_user, ms);
  } else {
    DefaultSleep(ms);
  }
}

// The struct is copied, so the caller's own may go away, but what its user pointer leads to must
// last as long as the hooks are set. Null clears them. The three setters below work the same way.
void set_cache_resource_host(cachecontext* cache, const cache_resource_host* host) {
  if (cache == nullptr) return;
  if (host != nullptr) {
    cache->resources = *host;
  } else {
    pruli_memset(&cache->resources, 0, sizeof(cache->resources));
  }
}

void set_cache_lottie_parser(cachecontext* cache, const cache_lottie_parser* parser) {
  if (cache == nullptr) return;
  if (parser != nullptr) {
    cache->lottie = *parser;
  } else {
    pruli_memset(&cache->lottie, 0, sizeof(cache->lottie));
  }
}

// Null unless the parse hook is set, so a non-null result can be called directly. The pointer
// leads into the context and does not survive a resize.
const cache_lottie_parser* get_cache_lottie_parser(cachecontext* cache) {
  return cache != nullptr && cache->lottie.parse != nullptr ? &cache->lottie : nullptr;
}

void set_cache_text_fonts(cachecontext* cache, const cache_text_fonts* fonts) {
  if (cache == nullptr) return;
  if (fonts != nullptr) {
    cache->fonts = *fonts;
  } else {
    pruli_memset(&cache->fonts, 0, sizeof(cache->fonts));
  }
}

const cache_text_fonts* get_cache_text_fonts(cachecontext* cache) {
  return cache != nullptr && cache->fonts.get_font != nullptr ? &cache->fonts : nullptr;
}

void set_cache_offload_link(cachecontext* cache, const cache_offload_link* link) {
  if (cache == nullptr) return;
  if (link != nullptr) {
    cache->offload = *link;
  } else {
    pruli_memset(&cache->offload, 0, sizeof(cache->offload));
  }
}

const cache_offload_link* get_cache_offload_link(cachecontext* cache) {
  return cache != nullptr && cache->offload.send_asset != nullptr ? &cache->offload : nullptr;
}

// --- Record accessors ----------------------------------------------------------

int32_t get_cache_descriptor(const cachefile* f) { return f ? static_cast<int32_t>(Get32(f, kCacheDescriptorAt)) : 0; }
uint32_t get_cache_watermark(const cachefile* f) { return f ? Get32(f, kCacheWatermarkAt) : 0; }
uint32_t get_cache_padding(const cachefile* f) { return f ? Get32(f, kCachePaddingAt) : 0; }
int get_cache_width(const cachefile* f) { return f ? Get16(f, kCacheWidthAt) : 0; }
int get_cache_height(const cachefile* f) { return f ? Get16(f, kCacheHeightAt) : 0; }
int32_t get_cache_length(const cachefile* f) { return f ? static_cast<int32_t>(Get32(f, kCacheLengthAt)) : 0; }
int get_cache_open(const cachefile* f) { return f ? Get8(f, kCacheOpenAt) : 0; }
uint64_t get_cache_device_handle(const cachefile* f) { return f ? Get64(f, kCacheDeviceHandleAt) : 0; }
uint32_t get_cache_hash(const cachefile* f) { return f ? Get32(f, kCacheHashAt) : 0; }
int get_cache_used(const cachefile* f) { return f ? Get16(f, kCacheUsedAt) : 0; }
int get_cache_loading(const cachefile* f) { return f ? Get8(f, kCacheLoadingAt) : 0; }
int get_cache_waiting(const cachefile* f) { return f ? *At(f, kCacheWaitingAt) : 0; }
uint32_t get_cache_begin(const cachefile* f) { return f ? Get32(f, kCacheBeginAt) : 0; }
uint32_t get_cache_end(const cachefile* f) { return f ? Get32(f, kCacheEndAt) : 0; }
uint32_t get_cache_next_update(const cachefile* f) { return f ? Get32(f, kCacheNextUpdateAt) : 0; }
int32_t get_cache_allocated(const cachefile* f) { return f ? static_cast<int32_t>(Get32(f, kCacheAllocatedAt)) : 0; }
int64_t get_cache_load_time(const cachefile* f) { return f ? static_cast<int64_t>(Get64(f, kCacheLoadTimeAt)) : 0; }

int set_cache_device_handle(cachefile* f, uint64_t handle) {
  if (f == nullptr) return PRULI_REPORT(kPruliInvalid);
  Set64(f, kCacheDeviceHandleAt, handle);
  return 0;
}

int set_cache_message_id(cachefile* f, uint16_t id) {
  if (f == nullptr) return PRULI_REPORT(kPruliInvalid);
  Set16(f, kCacheMessageIdAt, id);
  return 0;
}

uint32_t get_cache_format(const cachefile* f) {
  if (f == nullptr) return 0;
  uint32_t format = Get32(f, kCacheFormatAt);
  // For a timed record this field is just a marker, so the question goes to the timed code.
  if (format == kCacheTypeTimed) return get_timed_cache_item_format(f);
  return format;
}

int32_t get_cache_item_total_size(const cachefile* f) {
  if (f == nullptr) return 0;
  if (Get32(f, kCacheFormatAt) == kCacheTypeTimed) return get_timed_cache_item_size(f);
  return static_cast<int32_t>(Get32(f, kCacheAllocatedAt));
}

void* get_cache_raw_buffer(const cachefile* f) {
  if (f == nullptr) return nullptr;
  uint32_t ref = Get32(f, kCacheBufferAt);
  // The data lies directly after the record in the same allocation, so it has no reference and
  // must not be freed by itself.
  if (ref == kCacheBufferFollows) return const_cast<uint8_t*>(f->bytes + kCacheRecordSize);
  return cache_ref_get(ref);
}

// Swaps the reference but frees no memory. A caller that wants to free the old buffer has to fetch
// its pointer first, as reset_cache_file does.
void set_cache_raw_buffer(cachefile* f, void* buffer) {
  uint32_t old = Get32(f, kCacheBufferAt);
  if (old != kCacheBufferFollows) cache_ref_drop(old);
  Set32(f, kCacheBufferAt, cache_ref_put(buffer));
}

void* get_cache_buffer(const cachefile* f) {
  // A waiting record reads as empty even if a buffer is already set, so unfinished data is not
  // handed out.
  if (f == nullptr || Get32(f, kCacheBufferAt) == 0 || *At(f, kCacheWaitingAt) != 0) return nullptr;
  if (Get32(f, kCacheFormatAt) == kCacheTypeTimed) return get_timed_cache_item_buffer(f);
  auto* data = static_cast<uint8_t*>(get_cache_raw_buffer(f));
  // The offset skips bytes in front of the data. Freeing needs the address from
  // get_cache_raw_buffer, not this one.
  return data != nullptr ? data + *At(f, kCacheDataOffsetAt) : nullptr;
}

int is_cache_table_file(cachecontext* cache, const cachefile* f) {
  if (cache == nullptr || f == nullptr) return 0;
  const cachefile* first = cache->records();
  // Record 0 does not count. reset_cache_file uses this test to keep records outside the table out
  // of cache->total.
  return f >= first + 1 && f < first + cache->count;
}

void add_cache_total(cachecontext* cache, int32_t delta) {
  if (cache == nullptr) return;
  if (cache->state == kCacheDeleted) {  // teardown: no other thread is left
    cache->total += delta;
    return;
  }
  // This lock is nested when the caller already holds it, as create_cache_entry does through
  // reset_cache_file.
  lock_cache(cache);
  cache->total += delta;
  unlock_cache(cache);
}

// --- Table operations ----------------------------------------------------------

cachefile* create_cache_entry(cachecontext* cache, const char* path) {
  if (cache == nullptr || path == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  // The choice and the claim are one step under the lock: a record chosen
  // unlocked could be claimed by another thread in between.
  lock_cache(cache);
  cachefile* f = LeastUsed(cache, [](const cachefile* r) { return IsIdle(r); });
  if (f == nullptr || reset_cache_file(f, 1) != 0) {
    unlock_cache(cache);
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  // A first claim finds no engine reference in the record. Without one, get_cache_of_file would
  // give null and a later reset could not free the buffer.
  Set32(f, kCacheCtxAt, cache->ctx_ref);
  Set32(f, kCacheHashAt, pruli_hash(path, pruli_strlen(path)));
  Set16(f, kCacheUsedAt, kCacheUseFresh);
  // Data pushed for the path replaces any failed load of it.
  ForgetFailure(cache, Get32(f, kCacheHashAt));
  unlock_cache(cache);
  return f;
}

cachefile* find_cache_file(cachecontext* cache, const char* path) {
  if (cache == nullptr || path == nullptr) return nullptr;
  // Records keep the hash and not the path, so a match means equal 32-bit hashes, and the lowest
  // index wins. The record found is not marked open or used.
  uint32_t hash = pruli_hash(path, pruli_strlen(path));
  lock_cache(cache);
  cachefile* found = nullptr;
  for (uint32_t i = 1; found == nullptr && i < cache->count; i++) {
    if (Get32(&cache->records()[i], kCacheHashAt) == hash) found = &cache->records()[i];
  }
  unlock_cache(cache);
  return found;
}

cachefile* find_cache_file_with_ids(cachecontext* cache, uint16_t id) {
  if (cache == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  lock_cache(cache);
  cachefile* found = nullptr;
  for (uint32_t i = 1; found == nullptr && i < cache->count; i++) {
    // The cast compares the low 16 bits, so an id such as 0x8001 matches even if the stored value
    // comes back sign-extended.
    if (static_cast<uint16_t>(Get16(&cache->records()[i], kCacheMessageIdAt)) == id) found = &cache->records()[i];
  }
  unlock_cache(cache);
  return found;
}

int set_cache_file_waiting(cachefile* f, int flag) {
  if (f == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The flag also affects accounting: resetting a waiting record does not subtract its size from
  // the total.
  Set8(f, kCacheWaitingAt, flag != 0 ? 1 : 0);
  return 0;
}

int is_any_cache_file_waiting(cachecontext* cache) {
  if (cache == nullptr) return 0;
  lock_cache(cache);
  int any = 0;
  for (uint32_t i = 1; i < cache->count; i++) any |= *At(&cache->records()[i], kCacheWaitingAt) != 0;
  unlock_cache(cache);
  return any;
}

int set_cache_file_used(cachefile* f, int value) {
  if (f == nullptr) return PRULI_REPORT(kPruliInvalid);
  Set16(f, kCacheUsedAt, value);
  return 0;
}

int delete_cache_file(cachecontext* cache, const char* path) {
  if (cache == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t hash = pruli_hash(path, pruli_strlen(path));
  lock_cache(cache);
  int result = kPruliNotFound;
  for (uint32_t i = 1; i < cache->count; i++) {
    cachefile* f = &cache->records()[i];
    if (Get32(f, kCacheHashAt) != hash) continue;
    // The scan goes on after a match, so with several matches the result is that of the last one.
    // An open record is left alone and gives kPruliBusy.
    result = Get8(f, kCacheOpenAt) > 0 ? kPruliBusy : reset_cache_file(f, 1);
  }
  unlock_cache(cache);
  return result;
}

// Makes a closed record idle again. With free_data set, its memory or resource is released and its
// size leaves the total; with 0, a buffer of its own is zeroed but kept and stays counted.
int reset_cache_file(cachefile* f, int free_data) {
  if (f == nullptr || static_cast<int32_t>(Get32(f, kCacheDescriptorAt)) < 0) return PRULI_REPORT(kPruliInvalid);
  if (Get8(f, kCacheOpenAt) > 0) {
    char text[64];
    pruli_snprintf(text, sizeof(text), "PRULI: Cannot reset cache file (hash: 0x%08X)",
                   static_cast<unsigned>(Get32(f, kCacheHashAt)));
    glueLogPrint(__FILE__, __LINE__, 4, nullptr, "%s", text);
    print_cache_files(get_cache_of_file(f), Get32(f, kCacheFormatAt));
    return PRULI_REPORT(kPruliInvalid);
  }
  cachecontext* cache = get_cache_of_file(f);
  gluecontext* ctx = cache != nullptr ? cache->ctx : nullptr;
  // Must come before the format is cleared, since the format is what marks the record as timed.
  if (Get32(f, kCacheFormatAt) == kCacheTypeTimed) release_timed_cache_item(f);
  Set16(f, kCacheUsedAt, 0);
  Set8(f, kCacheOpenAt, 0);
  Set8(f, kCacheLoadingAt, 0);
  Set32(f, kCacheFormatAt, 0);
  Set32(f, kCacheHashAt, 0);
  Set32(f, kCacheLengthAt, 0);
  Set16(f, kCacheMessageIdAt, 0);
  Set8(f, kCacheDataOffsetAt, 0);
  Set8(f, kCacheItemCountAt, 0);
  Set32(f, kCacheReserved64At, 0);
  Set16(f, kCacheWidthAt, 0);
  Set16(f, kCacheHeightAt, 0);
  Set64(f, kCacheLoadTimeAt, 0);
  Set32(f, kCacheBeginAt, 0);
  Set32(f, kCacheEndAt, 0xFFFFFFFFu);
  // Counted up instead of cleared, so a watermark remembered from before the reset no longer
  // matches.
  Set32(f, kCacheWatermarkAt, Get32(f, kCacheWatermarkAt) + 1);
  if (Get64(f, kCacheDeviceHandleAt) != 0) {
    // The graphics layer's texture of this record goes with it.
    void* gfx = ctx != nullptr ? glueGetGfx(ctx) : nullptr;
    if (gfx != nullptr) gfxDeleteAsset(gfx, Get64(f, kCacheDeviceHandleAt));
    Set64(f, kCacheDeviceHandleAt, 0);
  }
  void* buffer = get_cache_raw_buffer(f);
  int32_t allocated = static_cast<int32_t>(Get32(f, kCacheAllocatedAt));
  if (free_data != 0) {
    auto resource = static_cast<int32_t>(Get32(f, kCacheResourceAt));
    bool follows = Get32(f, kCacheBufferAt) == kCacheBufferFollows;
    // With a resource handle the data belongs to the resource host, so it goes back through the
    // release hook and the buffer is not freed here. 0 and -1 mean no handle; the buffer is then
    // freed with the engine's allocator, unless it lies behind the record itself.
    if (resource != 0 && resource != -1) {
      if (cache != nullptr && cache->resources.release != nullptr)
        cache->resources.release(cache->resources.user, resource);
    } else if (buffer != nullptr && !follows && ctx != nullptr) {
      glueFreeMemory(ctx, buffer);
    }
    // The waiting flag must still hold its old value here, which is why it is cleared at the very
    // end. Otherwise a waiting record's size would be subtracted too.
    if (cache != nullptr && is_cache_table_file(cache, f) && *At(f, kCacheWaitingAt) == 0) {
      add_cache_total(cache, -allocated);
    }
    // The marker for data behind the record stays, so that the record can still find it.
    if (!follows) set_cache_raw_buffer(f, nullptr);
    Set32(f, kCacheAllocatedAt, 0);
    Set32(f, kCacheResourceAt, 0);
  } else if (buffer != nullptr && allocated > 0 && Get32(f, kCacheBufferAt) != kCacheBufferFollows) {
    pruli_memset(buffer, 0, allocated);
  }
  Set8(f, kCacheWaitingAt, 0);
  return 0;
}

// Evicts the least used idle records until free_size bytes fit below the upper threshold. If the
// threshold were 1000 and free_size 300, records would go until the total is at most 700. The keep
// record is spared, as are records of keep_format unless that is 0.
int release_cache_memory(cachecontext* cache, const cachefile* keep, uint32_t keep_format, int32_t free_size) {
  if (cache == nullptr || free_size <= 0) return PRULI_REPORT(kPruliInvalid);
  glueLogPrint(__FILE__, __LINE__, 0, nullptr, "release_cache_memory free_size '%d'", static_cast<int>(free_size));
  int32_t target = kCacheUpperThreshold - free_size;
  if (target < 0) target = 0;
  if (cache->total <= target) return 0;
  lock_cache(cache);
  while (cache->total > target) {
    cachefile* f = LeastUsed(cache, [&](const cachefile* r) {
      // Waiting records have no buffer to show and drop out, as resetting them would not lower the
      // total. A reset leaves the allocated size at 0, so no record is picked twice and the loop
      // ends.
      return r != keep && (keep_format == 0 || Get32(r, kCacheFormatAt) != keep_format) && IsIdle(r) &&
             static_cast<int32_t>(Get32(r, kCacheAllocatedAt)) >= 1 && get_cache_buffer(r) != nullptr;
    });
    if (f == nullptr) break;
    int result = reset_cache_file(f, 1);
    if (result != 0) {
      unlock_cache(cache);
      return PRULI_REPORT(result);
    }
  }
  // Falling short gives kPruliNoMemory, but what was evicted by then stays evicted.
  int result = cache->total > target ? kPruliNoMemory : 0;
  unlock_cache(cache);
  return result;
}

// Format 0 lists the whole table. The lock may already be held, since reset_cache_file calls this
// for an open record.
int print_cache_files(cachecontext* cache, uint32_t format) {
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Cache files (type %x)", static_cast<unsigned>(format));
  for (uint32_t i = 1; i < cache->count; i++) {
    const cachefile* f = &cache->records()[i];
    if (format != 0 && Get32(f, kCacheFormatAt) != format) continue;
    glueLogPrint(__FILE__, __LINE__, 1, nullptr,
                 "  %u: engine %u hash 0x%08X length %d allocated %d waiting %d open %d used %d",
                 static_cast<unsigned>(i), static_cast<unsigned>(Get32(f, kCacheCtxAt)),
                 static_cast<unsigned>(Get32(f, kCacheHashAt)), static_cast<int>(Get32(f, kCacheLengthAt)),
                 static_cast<int>(Get32(f, kCacheAllocatedAt)), *At(f, kCacheWaitingAt), Get8(f, kCacheOpenAt),
                 Get16(f, kCacheUsedAt));
  }
  unlock_cache(cache);
  return 0;
}

int get_cache_file_version(void) { return kCacheFileVersion; }

}  // extern "C"

// --- Compiled-markup path --------------------------------------------------------

namespace {

constexpr int kNameTooLong = 7;
constexpr char kSuffix[] = ".cache";
// Bytes that must be left after the name and its suffix.
constexpr int kRoomAfterSuffix = 8;

bool IsSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

// path[0] is tested before path[1], so an empty string is not read past its end. A drive form such
// as "c:" counts as absolute.
bool IsAbsolute(const char* path) { return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':'); }

}  // namespace

// Builds the file name for a compiled markup file: eight hex digits of the path's hash, or the
// path flattened into a single name plus the suffix. Flattened, "/faces/one.xml#top" becomes
// "#faces-one.xml.cache". On failure out may hold part of a name.
extern "C" int make_compiled_xml_path(gluecontext* ctx, const char* path, char* out, int size, int with_directory,
                                      int hashed) {
  if (path == nullptr || out == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid);
  if (pruli_strncmp(path, "http://", 7) == 0) path += 7;
  out[0] = '\0';
  if (with_directory != 0) {
    const char* directory = glueGetCompiledXmlDirectory(ctx);
    char work[kPruliErrorStringSize * 2];
    // A relative directory is appended to the work path, while an absolute one stands alone. No
    // separator is added, so each part has to end with its own.
    if (directory == nullptr || !IsAbsolute(directory)) {
      if (glueGetWorkPath(ctx, work, sizeof(work)) != 0) return kNameTooLong;
      pruli_strlcpy(out, work, size);
    }
    if (directory != nullptr) pruli_strlcat(out, directory, size);
  }
  out[size - 1] = '\0';
  int at = pruli_strlen(out);
  if (hashed != 0) {
    // Eight digits and the terminating null byte need 9 bytes.
    if (size - at < 9) return PRULI_REPORT(kPruliInvalid);
    unsigned hash = pruli_hash(path, pruli_strlen(path));
    pruli_snprintf(out + at, static_cast<size_t>(size - at), "%08X", hash);
    return 0;
  }
  const char* p = path;
  // Just the first character is treated this way: "./a.xml" starts with "#-", since its slash is
  // handled by the loop.
  if (*p == '.' || IsSeparator(*p)) {
    if (at < size - 1) out[at++] = '#';
    p++;
  }
  // Stops at '#', so paths that differ only after it share one file.
  for (; *p != '\0' && *p != '#'; p++) {
    if (at >= size - 1) return kNameTooLong;
    out[at++] = IsSeparator(*p) ? '-' : *p;
  }
  // The suffix takes 6 characters. With a size of 64, at may be at most 50, because 64 - 50 - 6 =
  // 8.
  if (size - at - static_cast<int>(sizeof(kSuffix) - 1) < kRoomAfterSuffix) return kNameTooLong;
  // The copy loop writes no terminator; zeroing the rest supplies the one that pruli_strlcat needs
  // to find the end.
  pruli_memset(out + at, 0, size - at);
  pruli_strlcat(out, kSuffix, size);
  return 0;
}
