// The style cache: buckets of rule offsets by class, id and element type,
// their nodes and node blocks, lookups, and the adjustment of the offsets
// after the element buffer shifts.
#include "svgml/svgml_style_cache.h"

#include "prulilib/prulilib.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"

using namespace svgml_detail;

namespace {

// These three offsets mirror the `style` record layout in svgml_style.h (name id at 18, selector
// bytes at 20, compiled selector from 32), so a layout change has to be made in both places.
constexpr uint32_t kSelectorNameOffset = 18;
constexpr uint32_t kSelectorLengthOffset = 20;
constexpr uint32_t kStyleBufferOffset = 32;
// Keeps the low six bits of a name hash, giving a bucket index from 0 to 63. Adding and looking up
// must use the same mask, or a rule is filed where no lookup finds it.
constexpr uint32_t kHashMask = 63;
// A bucket is compacted once it holds more removed entries than this, that is, from the eighth on.
constexpr int kMaxRemoved = 7;
constexpr int kDeepBucket = 14;

// Null stands both for a bad view and for a view without a cache, so callers test IsView first to
// tell an error from an empty result.
svgml_style_cache* CacheOf(svgml* view) { return IsView(view) ? view->record->style_cache : nullptr; }

// Takes a node from the free list, allocating a block when it is empty.
svgml_style_cache_node* TakeNode(gluecontext* ctx, svgml_style_cache* cache) {
  if (cache->free_list == nullptr) {
    auto* block = static_cast<svgml_style_cache_block*>(
        glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(sizeof(svgml_style_cache_block))));
    if (block == nullptr) {
      SVGML_FAIL(kPruliNoMemory);
      return nullptr;
    }
    pruli_memset(block, 0, static_cast<int>(sizeof(*block)));
    // Chains each node to the one after it. The last node keeps the null from the memset, which
    // ends the free list.
    for (int i = 0; i + 1 < kStyleCacheBlockNodes; i++) block->nodes[i].next = &block->nodes[i + 1];
    // Nodes are never freed one by one. This list of blocks is how style_cache_delete finds the
    // memory and how validation and the dump reach the nodes.
    block->next = cache->blocks;
    cache->blocks = block;
    cache->free_list = &block->nodes[0];
  }
  svgml_style_cache_node* node = cache->free_list;
  cache->free_list = node->next;
  node->next = nullptr;
  node->count = 0;
  return node;
}

// Takes a whole chain, and a null chain is a no-op. The zeroing matters beyond tidiness: the dump
// and style_cache_validate_offsets walk whole blocks, free nodes included, and rely on a count of
// 0 to pass over them.
void ReturnNodes(svgml_style_cache* cache, svgml_style_cache_node* node) {
  while (node != nullptr) {
    // The link must be read first, since the memset below wipes it.
    svgml_style_cache_node* next = node->next;
    pruli_memset(node, 0, static_cast<int>(sizeof(*node)));
    node->next = cache->free_list;
    cache->free_list = node;
    node = next;
  }
}

bool BucketArgs(svgml_style_cache_node** buckets, int count, int index) {
  return buckets != nullptr && count > 0 && index >= 0 && index < count;
}

int GetByName(svgml* view, svgml_style_cache_iterator* out, const char* name, int length, bool id) {
  if (out == nullptr || name == nullptr || length <= 0) return SVGML_FAIL(kPruliInvalid);
  *out = svgml_style_cache_iterator{nullptr, 0, 0};
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  // No cache means no rule was entered yet. That is a success with nothing to walk, as the
  // iterator was emptied above.
  if (cache == nullptr) return 0;
  // Different names can share a bucket, so what the iterator yields are candidates. The caller
  // still has to match the selector itself.
  int index = static_cast<int>(pruli_hash(name, length) & kHashMask);
  return id ? init_iterator(out, cache->ids, kStyleCacheIdBuckets, index)
            : init_iterator(out, cache->classes, kStyleCacheClassBuckets, index);
}

// Re-enters the surviving entries of a bucket with many removed ones, in
// bucket order; the old nodes go back to the free list first, so that
// re-entering cannot run out of nodes.
int Compact(gluecontext* ctx, svgml_style_cache* cache, svgml_style_cache_node** bucket) {
  svgml_style_cache_node* old = *bucket;
  uint32_t total = 0;
  // Counts removed entries too, so this is an upper bound on what is copied below.
  for (svgml_style_cache_node* node = old; node != nullptr; node = node->next) total += node->count;
  uint32_t local[kStyleCacheNodeEntries * 8];
  uint32_t* list = local;
  if (total > sizeof(local) / sizeof(local[0])) {
    list = static_cast<uint32_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(total * 4)));
    if (list == nullptr) return 0;  // left as it is: removed entries stay as 0
  }
  uint32_t kept = 0;
  for (svgml_style_cache_node* node = old; node != nullptr; node = node->next) {
    for (uint32_t i = 0; i < node->count && i < kStyleCacheNodeEntries; i++) {
      uint32_t offset = node->offsets[i];
      if (offset != 0 && offset != SVGML_STYLE_CACHE_END) list[kept++] = offset;
    }
  }
  // The survivors are all copied by now, which is needed because returning the nodes zeroes them.
  // Packed full, the survivors take no more nodes than the old chain had.
  ReturnNodes(cache, old);
  *bucket = nullptr;
  int result = 0;
  for (uint32_t i = 0; i < kept; i++) {
    svgml_style_cache_node* first = *bucket;
    if (first != nullptr && first->count < kStyleCacheNodeEntries) {
      first->offsets[first->count++] = list[i];
      continue;
    }
    svgml_style_cache_node* fresh = TakeNode(ctx, cache);
    if (fresh == nullptr) {
      result = kPruliInvalid;
      break;
    }
    fresh->offsets[0] = list[i];
    fresh->count = 1;
    fresh->next = first;
    *bucket = fresh;
  }
  // A failed re-entry breaks out of the loop rather than returning, so a heap list is released on
  // that path as well.
  if (list != local) glueFreeMemory(ctx, list);
  return result;
}

int DumpBuckets(const char* title, svgml_style_cache_node** buckets, int count) {
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "%s", title);
  return dump_entry_list(buckets, count);
}

}  // namespace

extern "C" {

svgml_style_cache* style_cache_create(gluecontext* ctx) {
  if (ctx == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  auto* cache = static_cast<svgml_style_cache*>(
      glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(sizeof(svgml_style_cache))));
  if (cache == nullptr) {
    SVGML_FAIL(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(cache, 0, static_cast<int>(sizeof(*cache)));
  // Taking a node and giving it straight back allocates the first block up front, so a cache that
  // is returned has free nodes ready, and a lack of memory shows up here.
  svgml_style_cache_node* node = TakeNode(ctx, cache);
  if (node == nullptr) {
    glueFreeMemory(ctx, cache);
    return nullptr;
  }
  ReturnNodes(cache, node);
  return cache;
}

// Files a rule in one bucket, chosen from the rightmost compound of its selector: by that
// compound's last class or id word if it has one, otherwise by its element type.
int style_cache_add(svgml* view, const svgelement* style) {
  if (!IsView(view) || style == nullptr || TagType(style) != SVGML_TYPE_STYLE) return SVGML_FAIL(kPruliInvalid);
  // The cache is created with the first rule, which is why the other functions treat a missing
  // cache as an empty one.
  if (view->record->style_cache == nullptr) {
    view->record->style_cache = style_cache_create(view->ctx);
    if (view->record->style_cache == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  svgml_style_cache* cache = view->record->style_cache;
  uint32_t offset = get_svgml_offset_from_pointer(view, style);
  // Offset 0 marks a removed entry in a node, so it cannot stand for a rule.
  if (!IsDefined(offset) || offset == 0) return SVGML_FAIL(kPruliInvalid);
  // A selector has at least one 16-bit header word, so its length is even, at least 2, and must
  // end within the record.
  uint32_t length = Read16(style, kSelectorLengthOffset);
  if (length < 2 || (length & 1) != 0 || kStyleBufferOffset + length > style->own_size) {
    return SVGML_FAIL(kPruliInvalid);
  }
  const uint8_t* words = reinterpret_cast<const uint8_t*>(style) + kStyleBufferOffset;
  // Compounds run left to right and each ends with its header, so the last word is the header of
  // the rightmost compound, the one the element itself must match.
  uint16_t header = Read16(words, length - 2);
  if ((header & 0xFF) != 0) {
    if (length < 4) return SVGML_FAIL(kPruliInvalid);
    // The word just before the header. For example, 0x8305 gives a name at 5 with length 3, and
    // the set top bit makes it a class.
    uint16_t word = Read16(words, length - 4);
    uint32_t at = word & 0xFF;
    uint32_t size = word >> 8 & 0x7F;
    const char* text = get_svgml_name(view, Read16(style, kSelectorNameOffset));
    // The name must lie wholly within the selector text, since the hash below reads its bytes from
    // there.
    if (size == 0 || text == nullptr || pruli_strlen(text) < static_cast<int>(at + size)) {
      return SVGML_FAIL(kPruliInvalid);
    }
    int index = static_cast<int>(pruli_hash(text + at, static_cast<int>(size)) & kHashMask);
    if ((word & 0x8000) != 0) {
      return add_to_bucket(view->ctx, cache, cache->classes, kStyleCacheClassBuckets, index, offset);
    }
    return add_to_bucket(view->ctx, cache, cache->ids, kStyleCacheIdBuckets, index, offset);
  }
  // A header of 0x1400 has no class or id words and gives type 5. Rules for any element have type
  // 0 and land in bucket 0, so a full lookup has to ask for that bucket too.
  int type = header >> 10 & 0x3F;
  return add_to_bucket(view->ctx, cache, cache->types, kStyleCacheTypeBuckets, type, offset);
}

int add_to_bucket(gluecontext* ctx, svgml_style_cache* cache, svgml_style_cache_node** buckets, int count, int index,
                  uint32_t offset) {
  if (ctx == nullptr || cache == nullptr || !BucketArgs(buckets, count, index) || offset == SVGML_STYLE_CACHE_END) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // An upper bound on the stored offsets, which lets style_cache_adjust_offsets return early when
  // a shift lies above them all.
  if (offset > cache->highest) cache->highest = offset;
  svgml_style_cache_node* first = buckets[index];
  // Only the first node of a bucket can have room, because a new one is put in front when it is
  // full. A walk therefore meets the newest node first, not the rules in the order they were
  // added. Duplicates are not looked for.
  if (first != nullptr && first->count < kStyleCacheNodeEntries) {
    first->offsets[first->count++] = offset;
    return 0;
  }
  svgml_style_cache_node* node = TakeNode(ctx, cache);
  if (node == nullptr) return kPruliInvalid;  // reported; the rule is not entered
  node->offsets[0] = offset;
  node->count = 1;
  node->next = first;
  buckets[index] = node;
  return 0;
}

int style_cache_get_by_class(svgml* view, svgml_style_cache_iterator* out, const char* name, int length) {
  return GetByName(view, out, name, length, false);
}

int style_cache_get_by_id(svgml* view, svgml_style_cache_iterator* out, const char* name, int length) {
  return GetByName(view, out, name, length, true);
}

int style_cache_get_by_type(svgml* view, svgml_style_cache_iterator* out, uint32_t type) {
  if (out == nullptr) return SVGML_FAIL(kPruliInvalid);
  *out = svgml_style_cache_iterator{nullptr, 0, 0};
  if (!IsView(view) || type >= static_cast<uint32_t>(kStyleCacheTypeBuckets)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr) return 0;
  return init_iterator(out, cache->types, kStyleCacheTypeBuckets, static_cast<int>(type));
}

// The iterator points into the bucket's own nodes, so it must not be used again after the cache is
// reset, deleted or has its offsets adjusted.
int init_iterator(svgml_style_cache_iterator* iterator, svgml_style_cache_node** buckets, int count, int index) {
  if (iterator == nullptr || !BucketArgs(buckets, count, index)) return SVGML_FAIL(kPruliInvalid);
  *iterator = svgml_style_cache_iterator{buckets[index], 0, 0};
  return 0;
}

uint32_t style_cache_next(svgml_style_cache_iterator* iterator) {
  if (iterator == nullptr) return SVGML_STYLE_CACHE_END;
  while (iterator->node != nullptr) {
    svgml_style_cache_node* node = iterator->node;
    // The current node is used up, so go on to the next in the chain. After the last one the node
    // is null, and further calls keep returning the end value.
    if (iterator->index >= node->count || iterator->index >= kStyleCacheNodeEntries) {
      iterator->node = node->next;
      iterator->index = 0;
      continue;
    }
    uint32_t offset = node->offsets[iterator->index++];
    // Skips entries cleared by an earlier removal.
    if (offset != 0) return offset;
  }
  return SVGML_STYLE_CACHE_END;
}

int style_cache_reset(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr) return 0;
  // The emptied buckets' nodes go back to the free list, so that a view
  // reset again and again does not take new blocks each time.
  for (auto& bucket : cache->classes) ReturnNodes(cache, bucket), bucket = nullptr;
  for (auto& bucket : cache->ids) ReturnNodes(cache, bucket), bucket = nullptr;
  for (auto& bucket : cache->types) ReturnNodes(cache, bucket), bucket = nullptr;
  // With no entries left, 0 lets offset adjustments return early for a start above 0.
  cache->highest = 0;
  return 0;
}

int style_cache_delete(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr) return 0;
  // Bucket and free-list nodes both live inside these blocks, so freeing the blocks covers them
  // all.
  for (svgml_style_cache_block* block = cache->blocks; block != nullptr;) {
    svgml_style_cache_block* next = block->next;
    glueFreeMemory(view->ctx, block);
    block = next;
  }
  glueFreeMemory(view->ctx, cache);
  // Cleared so that a later style_cache_add creates a new cache instead of using the freed one.
  view->record->style_cache = nullptr;
  return 0;
}

int style_cache_adjust_offsets(svgml* view, uint32_t start, uint32_t end, int32_t delta) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr || delta == 0 || cache->highest < start) return 0;
  // Rebuilt by the three calls below, which take in unmoved entries as well as shifted ones.
  // Leaving out a list could make the bound too low and cause a later shift to be skipped.
  cache->highest = 0;
  int result = adjust_entry_list_offsets(view->ctx, cache, cache->classes, kStyleCacheClassBuckets, start, end, delta);
  if (result == 0) {
    result = adjust_entry_list_offsets(view->ctx, cache, cache->ids, kStyleCacheIdBuckets, start, end, delta);
  }
  if (result == 0) {
    result = adjust_entry_list_offsets(view->ctx, cache, cache->types, kStyleCacheTypeBuckets, start, end, delta);
  }
  return result;
}

int adjust_entry_list_offsets(gluecontext* ctx, svgml_style_cache* cache, svgml_style_cache_node** buckets, int count,
                              uint32_t start, uint32_t end, int32_t delta) {
  if (ctx == nullptr || cache == nullptr || buckets == nullptr || count <= 0 || start >= end) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // For a negative delta, the bytes from start up to here are gone. With start 200, end 1000 and
  // delta -40 this is 240: entries 200 to 239 are cleared, 240 becomes 200, and 1000 stays. For a
  // positive delta the range is empty. Widening to 64 bits keeps the negation from overflowing for
  // the lowest 32-bit value.
  uint32_t removed_end = delta < 0 ? start + static_cast<uint32_t>(-static_cast<int64_t>(delta)) : start;
  for (int b = 0; b < count; b++) {
    int removed = 0;
    for (svgml_style_cache_node* node = buckets[b]; node != nullptr; node = node->next) {
      for (uint32_t i = 0; i < node->count && i < kStyleCacheNodeEntries; i++) {
        uint32_t& offset = node->offsets[i];
        if (offset != 0 && offset != SVGML_STYLE_CACHE_END && offset >= start && offset < end) {
          if (delta < 0 && offset < removed_end) {
            offset = 0;
          } else {
            // Unsigned addition wraps, so a negative delta subtracts as intended.
            offset += static_cast<uint32_t>(delta);
          }
        }
        // Entries cleared by earlier shifts count too, so removals add up over several calls until
        // the bucket is compacted.
        if (offset == 0) {
          removed++;
        } else if (offset != SVGML_STYLE_CACHE_END && offset > cache->highest) {
          cache->highest = offset;
        }
      }
    }
    if (removed > kMaxRemoved && Compact(ctx, cache, &buckets[b]) != 0) return kPruliInvalid;
  }
  return 0;
}

// Replaces an offset after one record has moved. The entry stays in its bucket, so this fits only
// a rule whose selector is unchanged.
int style_cache_move_entry(svgml* view, uint32_t from, uint32_t to) {
  if (!IsView(view) || from == 0 || to == 0 || !IsDefined(from) || !IsDefined(to)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr) return 0;
  svgml_style_cache_node** lists[3] = {cache->classes, cache->ids, cache->types};
  const int counts[3] = {kStyleCacheClassBuckets, kStyleCacheIdBuckets, kStyleCacheTypeBuckets};
  for (int l = 0; l < 3; l++) {
    for (int b = 0; b < counts[l]; b++) {
      for (svgml_style_cache_node* node = lists[l][b]; node != nullptr; node = node->next) {
        for (uint32_t i = 0; i < node->count && i < kStyleCacheNodeEntries; i++) {
          // The buckets cannot be told from an offset alone, so all are searched, and duplicates
          // are changed as well.
          if (node->offsets[i] == from) node->offsets[i] = to;
        }
      }
    }
  }
  // Raised but never lowered here; if the moved rule was the highest, the old value still serves
  // as an upper bound.
  if (to > cache->highest) cache->highest = to;
  return 0;
}

int style_cache_dump(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr) {
    glueLogPrint(__FILE__, __LINE__, 1, nullptr, "No cache");
    return 0;
  }
  DumpBuckets("CACHE for classes", cache->classes, kStyleCacheClassBuckets);
  DumpBuckets("CACHE for ids", cache->ids, kStyleCacheIdBuckets);
  DumpBuckets("CACHE for types", cache->types, kStyleCacheTypeBuckets);
  for (svgml_style_cache_block* block = cache->blocks; block != nullptr; block = block->next) {
    int used = 0;
    for (const svgml_style_cache_node& node : block->nodes) used += node.count > 0 ? 1 : 0;
    glueLogPrint(__FILE__, __LINE__, 1, nullptr, " ItemPool %p items in use %d/%d", static_cast<void*>(block), used,
                 static_cast<int>(kStyleCacheBlockNodes));
  }
  int free_nodes = 0;
  for (svgml_style_cache_node* node = cache->free_list; node != nullptr; node = node->next) free_nodes++;
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "%d items in free list", free_nodes);
  return 0;
}

int dump_entry_list(svgml_style_cache_node** buckets, int count) {
  if (buckets == nullptr || count <= 0) return SVGML_FAIL(kPruliInvalid);
  int in_use = 0, deleted = 0, deep = 0;
  for (int b = 0; b < count; b++) {
    int live = 0;
    for (svgml_style_cache_node* node = buckets[b]; node != nullptr; node = node->next) {
      for (uint32_t i = 0; i < node->count && i < kStyleCacheNodeEntries; i++) {
        if (node->offsets[i] == 0) {
          deleted++;
        } else {
          live++;
        }
      }
    }
    // A bucket left with nothing but removed entries adds to the deleted count but is not in use.
    if (live == 0) continue;
    in_use++;
    if (live > kDeepBucket) deep++;
    glueLogPrint(__FILE__, __LINE__, 1, nullptr, " Map index %d item count %d", b, live);
  }
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "In use %d/%d deleted %d  - deep buckets %d", in_use, count, deleted,
               deep);
  return 0;
}

// Walks the blocks instead of the buckets, which reaches each node once. Free nodes have a count
// of 0 and add nothing.
int style_cache_validate_offsets(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_style_cache* cache = CacheOf(view);
  if (cache == nullptr) return 0;
  for (svgml_style_cache_block* block = cache->blocks; block != nullptr; block = block->next) {
    for (const svgml_style_cache_node& node : block->nodes) {
      for (uint32_t i = 0; i < node.count && i < kStyleCacheNodeEntries; i++) {
        uint32_t offset = node.offsets[i];
        if (offset == 0) continue;
        // The range is tested first, so get_svgml_elem is asked only about offsets within the
        // view's own elements.
        if (offset == SVGML_STYLE_CACHE_END || offset < view->first_offset || offset >= view->end_offset ||
            get_svgml_elem(view, offset, SVGML_TYPE_STYLE) == nullptr) {
          return SVGML_FAIL_MSG(kPruliInvalid, "Invalid style cache entry");
        }
      }
    }
  }
  return 0;
}

}  // extern "C"
