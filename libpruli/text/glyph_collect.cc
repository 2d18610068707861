// Glyph collector, glyph map and attribute request queue.
#include "text/glyph_collect.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "text/text.h"

// A set of 32-bit values with linear probing. The capacity is 0 or a power of two, because probing
// wraps with capacity - 1 as a bit mask.
struct glyphset {
  uint32_t* values;  // open addressing, 0xffffffff empty
  uint32_t capacity;
  uint32_t count;
  // Set when a new value goes in, not by a duplicate, and kept until glyph_collect_reset_changed
  // clears it.
  int changed;
};

namespace {

// Marks a free slot, so this one value can't be a member; glyphset_add_glyph turns it away.
constexpr uint32_t kEmpty = 0xffffffffu;
constexpr int kPoolSubset = 5;

// Owns both the malloc'd copy of the path and the value table inside the set. Entries are moved
// bytewise by realloc and memmove, so they must stay plain data.
struct PathEntry {
  char* path;
  glyphset set;
};

struct Collector {
  PathEntry* entries;  // sorted by path
  int count;
  int capacity;
  int cursor;
};

// Tests the limit before reading the byte, so text without a terminator is read for at most limit
// bytes.
size_t BoundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Folds the high bits into the low ones, since the table mask keeps only the low bits and nearby
// ids would otherwise sit in long runs.
uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  return v;
}

// Goes from 0 to 64 slots, then doubles. Each value is placed afresh because its slot depends on
// the mask. The old table is released only after the new one is filled, so a failed malloc leaves
// the set as it was.
bool Grow(glyphset* set) {
  uint32_t capacity = set->capacity == 0 ? 64 : set->capacity * 2;
  auto* values = static_cast<uint32_t*>(malloc(capacity * sizeof(uint32_t)));
  if (values == nullptr) return false;
  for (uint32_t i = 0; i < capacity; ++i) values[i] = kEmpty;
  for (uint32_t i = 0; i < set->capacity; ++i) {
    uint32_t v = set->values[i];
    if (v == kEmpty) continue;
    uint32_t at = Mix(v) & (capacity - 1);
    while (values[at] != kEmpty) at = (at + 1) & (capacity - 1);
    values[at] = v;
  }
  free(set->values);
  set->values = values;
  set->capacity = capacity;
  return true;
}

// Binary search for the first entry not less than path, which is also where a new one belongs.
// With "a" and "c" stored, "b" gives mid 1, then mid 0, and returns 1 with found false.
int Find(const Collector* c, const char* path, bool* found) {
  int lo = 0, hi = c->count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int cmp = strcmp(c->entries[mid].path, path);
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < c->count && strcmp(c->entries[lo].path, path) == 0;
  return lo;
}

// The result points into the entries array. Creating another path may reallocate or shift that
// array, so don't keep the pointer across such a call.
glyphset* Lookup(void* collector, const char* path, bool create) {
  auto* c = static_cast<Collector*>(collector);
  if (c == nullptr || path == nullptr) return nullptr;
  bool found = false;
  int at = Find(c, path, &found);
  if (found) return &c->entries[at].set;
  if (!create) return nullptr;
  if (c->count == c->capacity) {
    int capacity = c->capacity == 0 ? 8 : c->capacity * 2;
    auto* entries = static_cast<PathEntry*>(
        realloc(c->entries, static_cast<size_t>(capacity) * sizeof(PathEntry)));
    if (entries == nullptr) return nullptr;
    c->entries = entries;
    c->capacity = capacity;
  }
  size_t length = strlen(path);
  // The copy is made before any entry moves, so running out of memory here leaves the sorted array
  // intact.
  auto* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, path, length + 1);
  memmove(&c->entries[at + 1], &c->entries[at],
          static_cast<size_t>(c->count - at) * sizeof(PathEntry));
  // The new set starts without a table; the first added value allocates it.
  c->entries[at] = PathEntry{copy, glyphset{nullptr, 0, 0, 0}};
  ++c->count;
  return &c->entries[at].set;
}

struct MapSlot {
  uint32_t hash;
  uint32_t* old_ids;
  uint32_t* new_ids;
  int count;
  int used;
};

struct GlyphMap {
  gluecontext* ctx;
  MapSlot slots[kGlyphMapSlots];
};

// Accepts a slot with one or both arrays missing, and zeroes it so that it counts as unused and
// can't be freed twice.
void FreeSlot(gluecontext* ctx, MapSlot& slot) {
  if (slot.old_ids != nullptr) glueFreeMemory(ctx, slot.old_ids);
  if (slot.new_ids != nullptr) glueFreeMemory(ctx, slot.new_ids);
  slot = MapSlot{};
}

// Slots store this hash and not the path, so replacing, looking up and deleting must all compute
// it the same way.
uint32_t PathHash(const char* path) { return pruli_hash(path, static_cast<int>(strlen(path))); }

}  // namespace

// A ring in which read == write means empty. One entry stays unused to tell full from empty, so
// four entries hold at most three requests.
struct attributequeue {
  struct Entry {
    uint32_t a, b;
    char text[kAttributeTextSize];
  } entries[kAttributeQueueEntries];
  int write;
  int read;
};

extern "C" {

void* glyph_collect_new(void) {
  auto* c = new (std::nothrow) Collector{};
  return c;
}

// Keeps the entries array and its capacity for reuse. Sets and path strings handed out earlier are
// dead after this.
void glyph_collect_reset(void* collector) {
  auto* c = static_cast<Collector*>(collector);
  if (c == nullptr) return;
  for (int i = 0; i < c->count; ++i) {
    free(c->entries[i].path);
    free(c->entries[i].set.values);
  }
  c->count = 0;
  c->cursor = 0;
}

void glyph_collect_delete(void* collector) {
  auto* c = static_cast<Collector*>(collector);
  if (c == nullptr) return;
  glyph_collect_reset(c);
  free(c->entries);
  delete c;
}

// Paths the cache doesn't know are skipped, and a failed close is logged without stopping the loop
// or changing the result of 0.
int glyph_collect_close_font_subset_files(void* collector, gluecontext* ctx) {
  auto* c = static_cast<Collector*>(collector);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return 0;
  for (int i = 0; i < c->count; ++i) {
    cachefile* file = find_cache_file(cache, c->entries[i].path);
    if (file == nullptr) continue;
    int rc = close_cache_file(cache, file);
    if (rc != 0)
      console_printf("Closing subsetted font file failed. rc: %d path: %s\n", rc,
                     c->entries[i].path);
  }
  return 0;
}

glyphset* glyph_collect_get_glyph_set(void* collector, const char* path) {
  if (path == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Null path", nullptr, nullptr);
    return nullptr;
  }
  if (path[0] == 0) {
    PRULI_FATAL(kPruliInvalid, "Empty path", nullptr, nullptr);
    return nullptr;
  }
  glyphset* set = Lookup(collector, path, true);
  if (set == nullptr) PRULI_FATAL(kPruliNotFound, "Creating FilesItem failed ", path, nullptr);
  return set;
}

// Returns 1 only for a newly stored value; 0 covers a null set, the empty marker, a duplicate and
// a failed allocation alike.
int glyphset_add_glyph(glyphset* set, uint32_t value) {
  if (set == nullptr || value == kEmpty) return 0;
  // Keeps the table at most half full, so probing always meets an empty slot and ends. At 64
  // slots, the check before value 33 gives 66 > 64 and grows to 128. It also creates the first
  // table, so it must precede the probe.
  if ((set->count + 1) * 2 > set->capacity && !Grow(set)) return 0;
  uint32_t at = Mix(value) & (set->capacity - 1);
  while (set->values[at] != kEmpty) {
    if (set->values[at] == value) return 0;
    at = (at + 1) & (set->capacity - 1);
  }
  set->values[at] = value;
  ++set->count;
  set->changed = 1;
  return 1;
}

int glyph_collect_add_glyph(void* collector, const char* path, uint32_t value) {
  return glyphset_add_glyph(glyph_collect_get_glyph_set(collector, path), value);
}

// Values come out in table order, neither sorted nor in order of insertion.
uint32_t* glyph_collect_get_glyphs(void* collector, gluecontext* ctx, const char* path, int* count,
                                   int include_zero) {
  if (count != nullptr) *count = 0;
  glyphset* set = Lookup(collector, path, false);
  if (set == nullptr) {
    PRULI_FATAL(kPruliNotFound, "FilesItem not found ", path, nullptr);
    return nullptr;
  }
  // Goes through the normal add, so a zero that wasn't there yet also marks the set as changed.
  if (include_zero) glyphset_add_glyph(set, 0);
  // The extra element keeps the request above zero bytes when the set is empty.
  auto* out = static_cast<uint32_t*>(
      glueAllocMemory(ctx, kPoolSubset, static_cast<int>((set->count + 1) * sizeof(uint32_t))));
  if (out == nullptr) return nullptr;
  int n = 0;
  for (uint32_t i = 0; i < set->capacity; ++i)
    if (set->values[i] != kEmpty) out[n++] = set->values[i];
  if (count != nullptr) *count = n;
  return out;
}

int glyph_collect_is_changed(void* collector, const char* path) {
  glyphset* set = Lookup(collector, path, false);
  return set != nullptr && set->changed;
}

void glyph_collect_reset_changed(void* collector, const char* path) {
  if (glyphset* set = Lookup(collector, path, false)) set->changed = 0;
}

void glyph_collect_init_file_iteration(void* collector) {
  if (collector != nullptr) static_cast<Collector*>(collector)->cursor = 0;
}

// Paths come in strcmp order. The collector owns the string, which stays valid until reset or
// delete. Don't add paths while iterating: one that sorts before the cursor shifts the entries,
// and a path is returned twice.
const char* glyph_collect_next_path(void* collector) {
  auto* c = static_cast<Collector*>(collector);
  if (c == nullptr || c->cursor >= c->count) return nullptr;
  return c->entries[c->cursor++].path;
}

void* glyph_map_new(gluecontext* ctx) {
  auto* map = static_cast<GlyphMap*>(glueAllocMemory(ctx, kGlueAllocTable, sizeof(GlyphMap)));
  if (map == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  memset(map, 0, sizeof *map);
  map->ctx = ctx;
  return map;
}

void glyph_map_delete(gluecontext* ctx, void* map) {
  auto* m = static_cast<GlyphMap*>(map);
  if (m == nullptr) return;
  for (MapSlot& s : m->slots)
    if (s.used) FreeSlot(ctx, s);
  glueFreeMemory(ctx, m);
}

// Replaces the whole mapping of a path rather than merging into it. The caller's arrays are copied
// and must both hold count elements.
int glyph_map_replace_glyphs(gluecontext* ctx, void* map, const char* path, const uint32_t* old_ids,
                             const uint32_t* new_ids, int count) {
  auto* m = static_cast<GlyphMap*>(map);
  if (m == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (count <= 0 || old_ids == nullptr || new_ids == nullptr) {
    console_printf("%s (path: %s)\n", "No glyphs for mapping", path);
    return kPruliInvalid;
  }
  uint32_t hash = PathHash(path);
  MapSlot* slot = nullptr;
  // An existing slot for the hash wins over a free one, which keeps at most one slot per hash.
  for (MapSlot& s : m->slots)
    if (s.used && s.hash == hash) slot = &s;
  if (slot == nullptr)
    for (MapSlot& s : m->slots)
      if (!s.used && slot == nullptr) slot = &s;
  if (slot == nullptr) {
    console_printf("%s (path: %s)\n", "No free slots for glyph mapping", path);
    return kPruliNotFound;
  }
  // The old arrays go first, so a failed allocation below leaves the path with no mapping.
  if (slot->used) FreeSlot(ctx, *slot);
  int bytes = count * static_cast<int>(sizeof(uint32_t));
  slot->old_ids = static_cast<uint32_t*>(glueAllocMemory(ctx, kGlueAllocTable, bytes));
  slot->new_ids = static_cast<uint32_t*>(glueAllocMemory(ctx, kGlueAllocTable, bytes));
  if (slot->old_ids == nullptr || slot->new_ids == nullptr) {
    FreeSlot(ctx, *slot);
    return kPruliNoMemory;
  }
  memcpy(slot->old_ids, old_ids, static_cast<size_t>(bytes));
  memcpy(slot->new_ids, new_ids, static_cast<size_t>(bytes));
  slot->count = count;
  slot->hash = hash;
  // Set last, once both arrays are filled, since a used slot is taken to be complete.
  slot->used = 1;
  return 0;
}

// Scans the old ids in order, so the first match wins if one is listed twice. A miss leaves
// *new_id at 0, which could also be a real mapping; the return code tells them apart.
int glyph_map_get_glyph_id(void* map, const char* path, uint32_t old_id, uint32_t* new_id) {
  if (new_id != nullptr) *new_id = 0;
  auto* m = static_cast<GlyphMap*>(map);
  if (m == nullptr || path == nullptr) return kPruliNotFound;
  uint32_t hash = PathHash(path);
  for (MapSlot& s : m->slots) {
    if (!s.used || s.hash != hash) continue;
    for (int i = 0; i < s.count; ++i) {
      if (s.old_ids[i] == old_id) {
        if (new_id != nullptr) *new_id = s.new_ids[i];
        return 0;
      }
    }
    return kPruliNotFound;
  }
  return kPruliNotFound;
}

void glyph_map_delete_path(gluecontext* ctx, void* map, const char* path) {
  auto* m = static_cast<GlyphMap*>(map);
  if (m == nullptr || path == nullptr) return;
  uint32_t hash = PathHash(path);
  for (MapSlot& s : m->slots)
    if (s.used && s.hash == hash) FreeSlot(ctx, s);
}

attributequeue* attribute_queue_create(gluecontext* ctx) {
  auto* q =
      static_cast<attributequeue*>(glueAllocMemory(ctx, kGlueAllocTable, sizeof(attributequeue)));
  if (q != nullptr) memset(q, 0, sizeof *q);
  return q;
}

void attribute_queue_delete(gluecontext* ctx, attributequeue* queue) {
  if (queue != nullptr) glueFreeMemory(ctx, queue);
}

// Stores at most 127 bytes of text plus a terminator; null text becomes an empty string.
int write_attribute_queue(attributequeue* queue, uint32_t a, uint32_t b, const char* text) {
  if (queue == nullptr) return PRULI_REPORT(kPruliInvalid);
  int next = (queue->write + 1) % kAttributeQueueEntries;
  // With read 0 and write 3, next wraps to 0 and the request is refused, as advancing would make
  // the ring look empty.
  if (next == queue->read) return kPruliEventRingFull;
  auto& e = queue->entries[queue->write];
  e.a = a;
  e.b = b;
  size_t n = text != nullptr ? BoundedLength(text, kAttributeTextSize - 1) : 0;
  if (n != 0) memcpy(e.text, text, n);
  e.text[n] = 0;
  queue->write = next;
  return 0;
}

int read_attribute_queue(attributequeue* queue, uint32_t* a, uint32_t* b, char* buffer, int size) {
  if (queue == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (queue->read == queue->write) return kPruliEventRingFull;
  // Checked before read advances, so the request stays queued for a retry with a larger buffer.
  // All 128 bytes are copied whatever the text length, hence the fixed minimum.
  if (buffer == nullptr || size < kAttributeTextSize) {
    console_printf("%s():%d too small output buffer. size: %d\n", __func__, __LINE__, size);
    return 7;
  }
  auto& e = queue->entries[queue->read];
  queue->read = (queue->read + 1) % kAttributeQueueEntries;
  if (a) *a = e.a;
  if (b) *b = e.b;
  memcpy(buffer, e.text, kAttributeTextSize);
  buffer[kAttributeTextSize - 1] = 0;
  return 0;
}

// A null queue counts as empty, so a loop that drains until empty does nothing with it.
int is_attribute_queue_empty(const attributequeue* queue) {
  return queue == nullptr || queue->read == queue->write;
}

}  // extern "C"
