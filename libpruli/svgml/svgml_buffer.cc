// The element buffer of a view: block lookup, making room and removing
// bytes with the bookkeeping that follows a shift, resizing a record,
// compaction and freeing.
#include "svgml/svgml_buffer.h"

#include <string.h>

#include "compiler/tvx_compiler.h"
#include "svgml/svgml.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/svgml_trove.h"
#include "vfs/vfs.h"

using namespace svgml_detail;

namespace {

constexpr uint32_t kViewMemorySize = 1104;  // view object and view record
// A fixed figure for one svgml_block in the memory report, used in place of sizeof.
constexpr uint32_t kDescriptorSize = 32;
// Upper end of a range that takes in every offset from a given point on, for shifts that reach to
// the end of the view.
constexpr uint32_t kAllOffsets = 0x7FFFFFFF;

// Within a stretch of work that checked the lock at its start (a parse
// call) the lock is known to be held.
bool MutexHeld(svgml* view) {
  return (view->handles != nullptr && view->handles->lock_held != 0) || glueGetMultithreadingMutexCount(view->ctx) > 0;
}

// Insertion and removal refuse such a buffer, while compaction returns 0 and leaves it as it is.
bool IsReadOnly(svgml* view) { return (view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) != 0; }

// Offsets run through the chain without gaps, so a block starts where the used bytes of the blocks
// before it end. With first_offset 0 and used sizes 100, 0 and 60, the starts become 0, 100 and
// 100. This must run after a used size changes and before any lookup by offset, since lookups go
// by these starts.
void RecomputeStarts(svgml* view) {
  uint32_t start = view->first_offset;
  for (svgml_block* b = FirstBlock(view->current_block); b != nullptr; b = b->next) {
    b->start = start;
    start += b->used;
  }
}

// The starts of `from` and the blocks after it, when the blocks before it
// kept their sizes (so `from` its start).
void RecomputeStartsFrom(svgml_block* from) {
  uint32_t start = from->start;
  for (svgml_block* b = from; b != nullptr; b = b->next) {
    b->start = start;
    start += b->used;
  }
}

// The block must already be out of the chain, or its neighbours about to go too, because no links
// are mended here. Data without the ownership flag is left alone. The data goes before the
// descriptor, which holds its address.
void FreeBlock(svgml* view, svgml_block* block) {
  view->freed_blocks++;
  if ((block->flags & SVGML_BLOCK_OWNS_DATA) != 0) glueFreeMemory(view->ctx, block->data);
  glueFreeMemory(view->ctx, block);
}

// The successor has to be read from `after` before `after->next` is overwritten. The start of the
// new block is not set here, so the caller recomputes the starts.
void LinkAfter(svgml_block* block, svgml_block* after) {
  block->prev = after;
  block->next = after->next;
  if (after->next != nullptr) after->next->prev = block;
  after->next = block;
}

// A well-formed record header for moving: own size 24..8000, a multiple of
// 4, inside `limit` bytes, subtree not below own size.
bool IsMovableRecord(const uint8_t* record, uint32_t limit) {
  if (limit < kSvgmlElemHeaderSize) return false;
  auto* element = reinterpret_cast<const svgelement*>(record);
  uint32_t own = element->own_size;
  // The lower bound also keeps the record walks going: each step advances by at least one header,
  // so a cleared record with own size 0 is refused instead of looping forever.
  return own >= kSvgmlElemHeaderSize && own <= kSvgmlBlockSize && (own & 3) == 0 && own <= limit &&
         element->subtree_size >= own;
}

// Whether the offset starts a record of its block (or is the end offset).
bool IsRecordStart(svgml* view, uint32_t offset) {
  if (offset == view->end_offset) return true;
  svgml_block* block = FindBlock(view->current_block, offset);
  if (block == nullptr) return false;
  // Records have no index, so the only way to tell a boundary is to walk from the block's first
  // record. With records of 24 and 40 bytes, target 24 is met exactly, while target 28 is
  // overstepped (0, 24, 64) and the answer is false.
  uint32_t position = 0;
  uint32_t target = offset - block->start;
  while (position < target) {
    if (!IsMovableRecord(block->data + position, block->used - position)) return false;
    position += reinterpret_cast<const svgelement*>(block->data + position)->own_size;
  }
  return position == target;
}

// Greedy placement of records into a target block and then fresh blocks.
struct Packer {
  uint32_t room;
  uint32_t fresh;
  bool Place(uint32_t length) {
    if (length <= room) {
      room -= length;
      return false;
    }
    fresh++;
    room = kSvgmlBlockSize - length;
    return true;
  }
};

// Makes room for `size` bytes at `position` of one block that has it.
void MakeRoomInBlock(svgml* view, svgml_block* block, uint32_t position, uint32_t size) {
  uint32_t tail = block->used - position;
  if (tail != 0) {  // records at the block's end move nothing
    PointerMoves moves(view);
    pruli_memmove(block->data + position + size, block->data + position, static_cast<int>(tail));
    moves.Move(block->data + position + size, block->data + position, tail);
  }
  SetBytes(block->data + position, 0, static_cast<int>(size));
  block->used += size;
}

// The general case of making room: the new bytes (records of `chunks`) and
// the records that followed the insertion point in its block are placed
// record by record into the block and into fresh blocks after it.
int InsertAcrossBlocks(svgml* view, svgml_block* block, uint32_t before, uint32_t size, svgml* source,
                       uint32_t source_offset) {
  gluecontext* ctx = view->ctx;
  uint32_t tail = block->used - before;
  // The tail is checked in full first, because the later loops step by own_size without checking
  // it again.
  for (uint32_t position = before; position < block->used;) {
    const uint8_t* record = block->data + position;
    if (!IsMovableRecord(record, block->used - position)) return SVGML_FAIL_MSG(kPruliInvalid, "Broken record");
    position += reinterpret_cast<const svgelement*>(record)->own_size;
  }
  // Where the new bytes break into blocks: chunk lengths in placement order
  // (the first one, which stays in `block`, may be empty).
  uint32_t max_chunks = 2 * (size / kSvgmlBlockSize) + 3;
  auto* chunks =
      static_cast<uint32_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(max_chunks * sizeof(uint32_t))));
  if (chunks == nullptr) return SVGML_FAIL(kPruliNoMemory);
  uint32_t chunk_count = 1;
  chunks[0] = 0;
  // The block counts as empty from `before` on, since the tail is lifted out and placed again
  // behind the new bytes.
  Packer packer{block->capacity - before, 0};
  int result = 0;
  if (source == nullptr) {
    // Without a source the new bytes are one record and must stay whole. If it does not fit, chunk
    // 0 stays empty and the record becomes chunk 1, at the start of a fresh block.
    if (packer.Place(size)) chunks[chunk_count++] = 0;
    chunks[chunk_count - 1] = size;
  } else {
    for (uint32_t k = 0; k < size;) {
      svgelement* record = get_svgml_elem_pointer(source, source_offset + k);
      if (record == nullptr || !IsMovableRecord(reinterpret_cast<uint8_t*>(record), size - k)) {
        result = SVGML_FAIL_MSG(kPruliInvalid, "Broken source record");
        break;
      }
      if (packer.Place(record->own_size)) {
        if (chunk_count == max_chunks) {
          result = SVGML_FAIL(kPruliInvalid);
          break;
        }
        chunks[chunk_count++] = 0;
      }
      chunks[chunk_count - 1] += record->own_size;
      k += record->own_size;
    }
  }
  // The tail goes through the same packer after the new bytes, so it fills up what they left in
  // their last block. No chunk lengths are kept for it, because the copying loop makes the same
  // choices again.
  for (uint32_t position = before; result == 0 && position < block->used;) {
    uint32_t own = reinterpret_cast<const svgelement*>(block->data + position)->own_size;
    packer.Place(own);
    position += own;
  }
  // Every block the plan needs, before anything moves.
  svgml_block* fresh = nullptr;
  // Their bytes are written before they are used: the new records are
  // cleared and the moved ones copied in, and nothing reads past a block's
  // used bytes.
  for (uint32_t i = 0; result == 0 && i < packer.fresh; i++) {
    // These blocks hang on a private list through `next` alone, so on failure they can be freed
    // without touching the view's chain.
    svgml_block* b = svgml_detail::CreateBlock(view, kSvgmlBlockSize, false);
    if (b == nullptr) {
      result = kPruliNoMemory;
      break;
    }
    b->next = fresh;
    fresh = b;
  }
  uint8_t* saved = nullptr;
  if (result == 0 && tail > 0) {
    // The tail needs a copy outside the block, because clearing the first chunk may overwrite it
    // before it has been placed.
    saved = static_cast<uint8_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(tail)));
    if (saved == nullptr) result = SVGML_FAIL(kPruliNoMemory);
  }
  if (result != 0) {
    while (fresh != nullptr) {
      svgml_block* next = fresh->next;
      FreeBlock(view, fresh);
      fresh = next;
    }
    glueFreeMemory(ctx, chunks);
    if (result == kPruliNoMemory) view->record->last_error = kPruliNoMemory;
    return result;
  }
  if (tail > 0) CopyBytes(saved, block->data + before, static_cast<int>(tail));
  const uint8_t* old_tail = block->data + before;
  PointerMoves moves(view);
  svgml_block* target = block;
  uint32_t position = before;
  // Closes the current target by recording its used size, then links the next planned block behind
  // it. It takes a fresh block without testing for null, so it may run only as often as the packer
  // counted.
  auto next_target = [&]() {
    target->used = position;
    svgml_block* b = fresh;
    fresh = fresh->next;
    b->next = nullptr;
    LinkAfter(b, target);
    target = b;
    position = 0;
  };
  for (uint32_t i = 0; i < chunk_count; i++) {
    if (i > 0) next_target();
    SetBytes(target->data + position, 0, static_cast<int>(chunks[i]));
    position += chunks[i];
  }
  for (uint32_t k = 0; k < tail;) {
    uint32_t own = reinterpret_cast<const svgelement*>(saved + k)->own_size;
    // This is the test Packer::Place makes, on the same sizes in the same order. Changing one
    // without the other would make the plan and the copying disagree on the number of blocks.
    if (own > target->capacity - position) next_target();
    CopyBytes(target->data + position, saved + k, static_cast<int>(own));
    // The move is reported from the record's former place in the block, not from the saved copy,
    // because that is the address held pointers still carry.
    moves.Move(target->data + position, old_tail + k, own);
    position += own;
    k += own;
  }
  target->used = position;
  glueFreeMemory(ctx, saved);
  glueFreeMemory(ctx, chunks);
  // A planned block left over means that planning and copying took different decisions.
  return fresh == nullptr ? 0 : SVGML_FAIL_MSG(kPruliInvalid, "Block plan mismatch");
}

}  // namespace

// The block comes back unlinked with start 0, so the caller sets the start or recomputes the
// chain. A capacity of 0 gives a descriptor with no data and no ownership flag; otherwise the
// capacity is rounded by RoundToBlock. With `zero` false the bytes are undefined until written.
svgml_block* svgml_detail::CreateBlock(svgml* view, uint32_t capacity, bool zero) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  auto* block = static_cast<svgml_block*>(glueAllocMemory(view->ctx, kSvgmlPoolBlock, sizeof(svgml_block)));
  if (block == nullptr) {
    view->record->last_error = kPruliNoMemory;
    SVGML_FAIL(kPruliNoMemory);
    return nullptr;
  }
  memset(block, 0, sizeof(svgml_block));
  if (capacity > 0) {
    uint32_t size = RoundToBlock(capacity);
    block->data = static_cast<uint8_t*>(glueAllocMemory(view->ctx, kSvgmlPoolElements, static_cast<int>(size)));
    if (block->data == nullptr) {
      // The descriptor is not yet known to anyone else, so it has to be freed here or it would
      // leak.
      glueFreeMemory(view->ctx, block);
      view->record->last_error = kPruliNoMemory;
      SVGML_FAIL(kPruliNoMemory);
      return nullptr;
    }
    if (zero) memset(block->data, 0, size);
    block->capacity = size;
    block->flags = SVGML_BLOCK_OWNS_DATA;
  }
  return block;
}

extern "C" {

// The base of the lookups by offset in this file. It needs the lock, and it also changes state:
// the block found becomes the view's current block. The pointer holds only until records move or
// the data is reallocated, so callers look it up again after such a step.
uint8_t* get_svgml_buffer_block(svgml* view, uint32_t offset, uint32_t* out_remaining) {
  if (out_remaining != nullptr) *out_remaining = 0;
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  if (!MutexHeld(view)) {
    SVGML_FAIL_MSG(kPruliInvalid, "Element access without the engine lock");
    return nullptr;
  }
  if (view->current_block == nullptr) {
    SVGML_FAIL_MSG(kPruliInvalid, "View has no elements");
    return nullptr;
  }
  svgml_block* block = FindViewBlock(view, offset);
  if (block == nullptr || block->data == nullptr) {
    SVGML_FAIL_MSG(kPruliInvalid, "Offset outside the element buffer");
    return nullptr;
  }
  view->current_block = block;
  // Counts to the end of the used bytes, not of the capacity. A block with start 8000 and used 200
  // leaves 160 bytes at offset 8040.
  if (out_remaining != nullptr) *out_remaining = block->start + block->used - offset;
  return block->data + (offset - block->start);
}

// For callers that will touch `minimum` bytes in a row: neighbouring blocks are not contiguous in
// memory, so the whole span must lie in one block.
uint8_t* get_svgml_buffer_pointer(svgml* view, uint32_t offset, uint32_t minimum) {
  uint32_t remaining;
  uint8_t* pointer = get_svgml_buffer_block(view, offset, &remaining);
  if (pointer == nullptr) return nullptr;
  if (remaining < minimum) {
    SVGML_FAIL_MSG(kPruliInvalid, "Bytes run past their block");
    return nullptr;
  }
  return pointer;
}

// Checks only that the record fits in its block. Neither type nor subtree is looked at, so a
// freshly cleared record with own size 0 passes, and code that walks by own_size has to test for 0
// itself.
svgelement* get_svgml_elem_pointer(svgml* view, uint32_t offset) {
  uint32_t remaining;
  uint8_t* pointer = get_svgml_buffer_block(view, offset, &remaining);
  if (pointer == nullptr) return nullptr;
  auto* element = reinterpret_cast<svgelement*>(pointer);
  // The header length is tested first, since own_size may be read only once a full header is
  // there.
  if (remaining < kSvgmlElemHeaderSize || remaining < element->own_size) {
    SVGML_FAIL_MSG(kPruliInvalid, "Record runs past its block");
    return nullptr;
  }
  return element;
}

// The strict lookup: beyond the fit in the block it wants a valid type, an own size of at least a
// header and a subtree that covers the record and ends within the view. Type 0 accepts any valid
// type. It fails on a record just made by insertion, whose fields are still zero.
svgelement* get_svgml_elem(svgml* view, uint32_t offset, uint32_t type) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  // The middle test keeps the subtraction after it from wrapping when the end offset is smaller
  // than a header.
  if (offset < view->first_offset || view->end_offset < kSvgmlElemHeaderSize ||
      offset >= view->end_offset - kSvgmlElemHeaderSize) {
    SVGML_FAIL_MSG(kPruliInvalid, "Offset outside the elements");
    return nullptr;
  }
  svgelement* element = get_svgml_elem_pointer(view, offset);
  if (element == nullptr) return nullptr;
  uint32_t tag_type = TagType(element);
  if (!is_valid_element_type(tag_type) || (type != 0 && tag_type != type) || element->own_size < kSvgmlElemHeaderSize ||
      element->subtree_size < element->own_size || view->end_offset - offset < element->subtree_size) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid element");
    return nullptr;
  }
  return element;
}

// The reverse of the lookup by offset, done by walking the whole chain. Addresses are compared as
// integers because the blocks are separate allocations. A pointer into unused capacity is not
// found, and a miss gives SVGML_NO_OFFSET without reporting an error.
uint32_t get_svgml_offset_from_pointer(svgml* view, const void* pointer) {
  if (!IsView(view) || pointer == nullptr) return SVGML_NO_OFFSET;
  uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  for (svgml_block* b = FirstBlock(view->current_block); b != nullptr; b = b->next) {
    uintptr_t data = reinterpret_cast<uintptr_t>(b->data);
    if (b->data != nullptr && p >= data && p < data + b->used) return b->start + static_cast<uint32_t>(p - data);
  }
  return SVGML_NO_OFFSET;
}

svgml_block* get_svgml_buffer_start(svgml_block* block, uint32_t offset) { return FindBlock(block, offset); }

// Returns an empty string, not null, for an invalid element or one that is not a viewport type;
// the type is tested before the name field is read, because other records need not have it.
const char* get_svgelem_type(svgml* view, uint32_t offset) {
  svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr || !is_viewport_element_type(TagType(element))) return "";
  return get_svgml_name(view, Read16(element, kSvgmlWidgetTypeOffset));
}

// The block is cleared but not attached to the view, so the caller has to link it in or free it.
svgml_block* create_svgml_buffer(svgml* view, uint32_t capacity) {
  return svgml_detail::CreateBlock(view, capacity, true);
}

// Opens a zeroed gap of `size` bytes before the record at `offset`, then lets
// adjust_svgml_for_block_shift correct what refers to later offsets. The caller fills in the
// records afterwards, even when `source` is given. Without a source the gap is one record and may
// not exceed a block. `parent` is the element whose subtree, along with those of its closed
// ancestors, grows by `size`.
int insert_svgml_block(svgml* view, uint32_t offset, uint32_t parent, uint32_t size, svgml* source,
                       uint32_t source_offset) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if (size == 0 || (size & 3) != 0 || offset < view->first_offset || offset > view->end_offset || IsReadOnly(view) ||
      (source == nullptr && size > kSvgmlBlockSize)) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Invalid insertion");
  }
  if (!MutexHeld(view)) return SVGML_FAIL_MSG(kPruliInvalid, "Element access without the engine lock");
  bool single = (view->load_flags & SVGML_LOAD_SINGLE_BLOCK) != 0;
  if (view->current_block == nullptr) {
    uint32_t capacity = single ? view->end_offset - view->first_offset + size : static_cast<uint32_t>(kSvgmlBlockSize);
    // Every byte a record takes is cleared or copied in as it is placed:
    // only the single block, which grows in place, starts cleared.
    svgml_block* first = svgml_detail::CreateBlock(view, capacity, single);
    if (first == nullptr) return kPruliNoMemory;
    first->start = view->first_offset;
    view->current_block = first;
  }
  if (!IsRecordStart(view, offset)) return SVGML_FAIL_MSG(kPruliInvalid, "Insertion inside a record");
  svgml_block* block;
  svgml_block* grown = nullptr;  // the one block that took the record in place
  if (single) {
    block = FirstBlock(view->current_block);
    // The growth may move the bytes, but the descriptor stays, so `block` remains usable after it.
    if (block->capacity - block->used < size && realloc_svgml_buffer(view, block->used + size) != 0) {
      return SVGML_FAIL(kPruliInvalid);
    }
    MakeRoomInBlock(view, block, offset - block->start, size);
  } else {
    // The end offset lies behind the last used byte, so the last block is taken directly instead
    // of being searched for.
    block = offset == view->end_offset ? LastBlock(view->current_block) : FindBlock(view->current_block, offset);
    if (block == nullptr) return SVGML_FAIL(kPruliInvalid);
    uint32_t before = offset - block->start;
    svgml_block* previous = block->prev;
    if (block->capacity - block->used >= size) {
      MakeRoomInBlock(view, block, before, size);
      // An offset that begins a block is also the end of the one before it. Using free space there
      // moves no record and avoids the costlier split.
      grown = block;
    } else if (before == 0 && previous != nullptr && previous->capacity - previous->used >= size) {
      // The insertion point ends the previous block.
      MakeRoomInBlock(view, previous, previous->used, size);
      grown = previous;
    } else {
      int result = InsertAcrossBlocks(view, block, before, size, source, source_offset);
      if (result != 0) return result;
    }
  }
  // Only the blocks from the one that grew on move.
  if (grown != nullptr) {
    RecomputeStartsFrom(grown);
  } else {
    // Fresh blocks were linked in with start 0, so the chain is numbered anew before any offset is
    // looked up.
    RecomputeStarts(view);
  }
  view->state_flags |= SVGML_STATE_CHANGED;
  // The rescan begins behind the gap, because the gap's records still have own size 0 and would be
  // taken for broken ones.
  return adjust_svgml_for_block_shift(view, offset, offset + size, parent, static_cast<int32_t>(size));
}

// The range must begin and end at record boundaries, or cover the tail of a record whose own_size
// was already lowered, as resizing does. That is not checked here. A block emptied by this stays
// in the chain with used 0 until compaction.
int delete_svgml_block(svgml* view, uint32_t offset, uint32_t parent, uint32_t size) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if (size == 0 || offset < view->first_offset || offset > view->end_offset || size > view->end_offset - offset ||
      IsReadOnly(view)) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Invalid removal");
  }
  if (!MutexHeld(view)) return SVGML_FAIL_MSG(kPruliInvalid, "Element access without the engine lock");
  svgml_block* block = FindBlock(view->current_block, offset);
  if (block == nullptr) return SVGML_FAIL(kPruliInvalid);
  PointerMoves moves(view);
  uint32_t position = offset - block->start;
  uint32_t remaining = size;
  // The range may span blocks, and each one closes its own gap. Removing 90 bytes at position 60
  // of a block with used 100 takes 40 there and the other 50 from the front of the next block.
  while (remaining > 0 && block != nullptr) {
    uint32_t n = block->used - position;
    if (n > remaining) n = remaining;
    uint32_t rest = block->used - position - n;
    pruli_memmove(block->data + position, block->data + position + n, static_cast<int>(rest));
    moves.Move(block->data + position, block->data + position + n, rest);
    block->used -= n;
    remaining -= n;
    block = block->next;
    position = 0;
  }
  RecomputeStarts(view);
  view->state_flags |= SVGML_STATE_CHANGED;
  // The records that followed the range now begin at `offset` itself, so the rescan starts there.
  return adjust_svgml_for_block_shift(view, offset, offset, parent, -static_cast<int32_t>(size));
}

// Run after the bytes have moved and the starts are recomputed, since it looks records up by their
// new offsets. `offset` is compared with the old stored offsets, while `rescan` is the new place
// of the first shifted record. `parent` leads to the ancestors whose subtree sizes change.
int adjust_svgml_for_block_shift(svgml* view, uint32_t offset, uint32_t rescan, uint32_t parent, int32_t delta) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  // A negative delta is added as its unsigned wraparound: with delta -48, adding the shift to 200
  // gives 152.
  uint32_t shift = static_cast<uint32_t>(delta);
  // Bytes added at the end move nothing: no record, handle, listener or
  // cached style entry lies at or after the old end.
  bool appended = delta > 0 && offset == view->end_offset;
  if (!appended && delta != 0 && glueIsEnabled(view->ctx, kGlueFeatureInspector)) {
    adjust_inspector_offsets(view, offset, 0x7FFFFFFFu, delta);
  }
  // Must come before the rescan, which uses the new end as its limit.
  view->end_offset += shift;
  svgml_record* record = view->record;
  if (IsDefined(record->style_chain_head) && record->style_chain_head >= offset) {
    record->style_chain_head += shift;
  }
  int result = 0;
  // Only records from here on can refer to shifted offsets: a parent lies before its children, and
  // style links lead backwards. References to places before `offset` stay unchanged.
  for (uint32_t at = rescan; at < view->end_offset;) {
    svgelement* element = get_svgml_elem_pointer(view, at);
    if (element == nullptr || element->own_size == 0) {
      result = SVGML_FAIL_MSG(kPruliInvalid, "Broken record");
      break;
    }
    if (IsDefined(element->parent) && element->parent >= offset) element->parent += shift;
    if (TagType(element) == SVGML_TYPE_STYLE) {
      uint32_t link = Read32(element, kSvgmlStyleLinkOffset);
      if (IsDefined(link) && link >= offset) Write32(element, kSvgmlStyleLinkOffset, link + shift);
    }
    at += element->own_size;
  }
  for (uint32_t at = parent; IsDefined(at);) {
    svgelement* element = HeldElementPointer(view, at);
    if (element == nullptr) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    // An open element has no final subtree size yet, so the walk stops there and leaves it and its
    // ancestors alone.
    if (!IsClosed(element)) break;
    element->subtree_size += shift;
    at = element->parent;
  }
  if (appended) return result;
  // Listeners in the removed range have to go before the shift, or they would be confused with
  // those of the records that move into the range. With offset 100 and delta -48 the range is 100
  // to 148.
  if (delta < 0) DropTroveListeners(view, offset, offset - shift);
  adjust_element_handles(view, SVGML_LIST_TEMPORARY, offset, kAllOffsets, delta);
  adjust_element_handles(view, SVGML_LIST_PERSISTENT, offset, kAllOffsets, delta);
  adjust_trove_listener_offsets(view, offset, kAllOffsets, delta);
  if (style_cache_adjust_offsets(view, offset, kAllOffsets, delta) != 0 && result == 0) result = kPruliInvalid;
  return result;
}

// Growth happens in place when the block has room, otherwise by building a larger record and
// removing the old one; shrinking cuts off the tail. Pointers to the record must be fetched again
// afterwards. The limit of one block also lets the size fit the 16-bit own_size.
int resize_xml_elem_in_svgml_buffer(svgml* view, uint32_t handle, uint32_t new_size) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if ((view->state_flags & SVGML_STATE_EDITABLE) == 0 || (new_size & 3) != 0 || new_size < kSvgmlElemHeaderSize ||
      new_size > kSvgmlBlockSize) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Invalid record size");
  }
  uint32_t offset;
  svgelement* element = HeldRecord(view, handle, &offset);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t old_size = element->own_size;
  if (new_size == old_size) return 0;
  uint32_t parent = element->parent;
  bool single = (view->load_flags & SVGML_LOAD_SINGLE_BLOCK) != 0;
  // The record is looked for from the block its handle names.
  svgml_block* block = FindBlock(view->handles->entries[handle & 0xFFFF].block, offset);
  if (block == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (new_size > old_size) {
    uint32_t growth = new_size - old_size;
    if (single || block->capacity - block->used >= growth) {
      if (single && block->capacity - block->used < growth) {
        if (realloc_svgml_buffer(view, block->used + growth) != 0) return SVGML_FAIL(kPruliInvalid);
        block = FirstBlock(view->current_block);
      }
      // The added bytes go between the record's own bytes and whatever follows it, so existing
      // fields keep their positions and the new ones read as zero.
      MakeRoomInBlock(view, block, offset - block->start + old_size, growth);
      // Only the blocks from the one that grew on move.
      if (single) {
        RecomputeStarts(view);
      } else {
        RecomputeStartsFrom(block);
      }
      view->state_flags |= SVGML_STATE_CHANGED;
      // The walk up begins at the parent, so the record's own subtree size is raised separately
      // below. The rescan skips the added bytes, which are no record header.
      int result = adjust_svgml_for_block_shift(view, offset + old_size, offset + new_size, parent,
                                                static_cast<int32_t>(growth));
      view->current_block = block;  // the record stays in the block that grew
      element = get_svgml_elem_pointer(view, offset);
      if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
      element->own_size = static_cast<uint16_t>(new_size);
      element->subtree_size += growth;
      return result;
    }
    // The record moves: a record of the new size is made in front of it and
    // takes over its contents, handles and children; then the old record
    // goes.
    int result = insert_svgml_block(view, offset, parent, new_size, nullptr, 0);
    if (result != 0) return result;
    uint32_t old_offset = offset + new_size;
    uint8_t* fresh = get_svgml_buffer_pointer(view, offset, new_size);
    uint8_t* old = get_svgml_buffer_pointer(view, old_offset, old_size);
    if (fresh == nullptr || old == nullptr) return SVGML_FAIL(kPruliInvalid);
    // Only the old length is copied, so the extra bytes keep the zeros the insertion gave them.
    CopyBytes(fresh, old, static_cast<int>(old_size));
    auto* moved = reinterpret_cast<svgelement*>(fresh);
    auto* stale = reinterpret_cast<svgelement*>(old);
    uint32_t subtree = stale->subtree_size;
    moved->own_size = static_cast<uint16_t>(new_size);
    moved->subtree_size = subtree + growth;
    // The old record is cut down to itself so that its removal leaves the children in place.
    // Growing own size 40 to 64 with subtree 200 gives the new record 224; the ancestors gained 64
    // from the insertion and lose 40 with the removal, which is the same growth of 24.
    stale->subtree_size = old_size;
    MoveElementHandles(view, old_offset, offset);
    adjust_pointer_handles(view, fresh, old, old_size);
    // The range holds just the old record's offset; the unsigned difference wraps and works as a
    // shift back by new_size.
    adjust_trove_listener_offsets(view, old_offset, old_offset + 1, offset - old_offset);
    style_cache_move_entry(view, old_offset, offset);
    svgml_record* record = view->record;
    if (record->style_chain_head == old_offset) record->style_chain_head = offset;
    // If the record is a style, the later style that links to it still names the old offset. The
    // chain is followed from its head to find that link.
    for (uint32_t link = record->style_chain_head; IsDefined(link) && link >= view->first_offset;) {
      svgelement* style = get_svgml_elem_pointer(view, link);
      if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE) break;
      uint32_t next = Read32(style, kSvgmlStyleLinkOffset);
      if (next == old_offset) {
        next = offset;
        Write32(style, kSvgmlStyleLinkOffset, next);
      }
      if (IsDefined(next) && next >= link) break;  // the chain descends
      link = next;
    }
    // An element still open (being parsed) has no final subtree size yet:
    // its children run to the end of the markup read so far, and an open
    // child is its last one.
    uint32_t children_end = IsClosed(stale) ? old_offset + subtree : view->end_offset;
    for (uint32_t child = old_offset + old_size; child < children_end;) {
      svgelement* element_child = get_svgml_elem_pointer(view, child);
      if (element_child == nullptr || element_child->subtree_size == 0) return SVGML_FAIL(kPruliInvalid);
      // The insertion shifted these parent offsets to the old record, which is about to go.
      // Stepping by subtree size visits direct children only; deeper ones name parents that stay
      // where they are.
      element_child->parent = offset;
      if (!IsClosed(element_child)) break;
      child += element_child->subtree_size;
    }
    // The former handles already belong to the new record, so one is fetched for the old record
    // just to pass it to the removal.
    uint32_t old_handle = get_xml_elem_handle(view, old_offset);
    if (old_handle == 0) return SVGML_FAIL(kPruliInvalidPost);
    return remove_xml_elem_from_svgml_buffer(view, old_handle);
  }
  uint32_t shrink = old_size - new_size;
  // The record must describe its shorter self before its tail goes, or it
  // would be found running past its block.
  element->own_size = static_cast<uint16_t>(new_size);
  int result = delete_svgml_block(view, offset + new_size, parent, shrink);
  // The tail was not removed, so the old size is put back to keep record walks in step.
  if (result != 0) {
    element = get_svgml_elem_pointer(view, offset);
    if (element != nullptr) element->own_size = static_cast<uint16_t>(old_size);
    return result;
  }
  element = get_svgml_elem_pointer(view, offset);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  // The removal lowered the subtree sizes from the parent upwards, but not the record's own.
  element->subtree_size -= shrink;
  block = FindBlock(view->current_block, offset);
  svgml_block* previous = block != nullptr ? block->prev : nullptr;
  if (!single && block != nullptr && block->start == offset && block->used == new_size && previous != nullptr &&
      previous->capacity - previous->used >= new_size) {
    // Alone in its block: it joins the end of the previous block.
    uint8_t* to = previous->data + previous->used;
    CopyBytes(to, block->data, static_cast<int>(new_size));
    adjust_pointer_handles(view, to, block->data, new_size);
    previous->used += new_size;
    block->used = 0;
    view->current_block = previous;
    RecomputeStarts(view);
    // The record kept its offset but changed its block, and handle entries also name a block. The
    // empty range with delta 0 shifts no offset.
    adjust_element_handles(view, SVGML_LIST_TEMPORARY, 0, 0, 0);
    adjust_element_handles(view, SVGML_LIST_PERSISTENT, 0, 0, 0);
  }
  return 0;
}

// Serves the single-block layout only, and also shrinks. The caller must drop data pointers it
// took earlier, since the bytes may move. Sizes that round to 0 or below the used bytes are
// refused, and an unchanged capacity returns at once.
int realloc_svgml_buffer(svgml* view, uint32_t size) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_block* block = view->current_block;
  if (block == nullptr || block->prev != nullptr || block->next != nullptr || block->data == nullptr ||
      (block->flags & SVGML_BLOCK_OWNS_DATA) == 0) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Not a single-block buffer");
  }
  uint32_t capacity = RoundToBlock(size);
  if (capacity < block->used || capacity == 0) return SVGML_FAIL(kPruliInvalid);
  if (capacity == block->capacity) return 0;
  uint8_t* old = block->data;
  PointerMoves moves(view);
  auto* data = static_cast<uint8_t*>(glueReallocMemory(view->ctx, kSvgmlPoolElements, old, static_cast<int>(capacity)));
  if (data == nullptr) {
    view->record->last_error = kPruliNoMemory;
    return SVGML_FAIL(kPruliNoMemory);
  }
  moves.Move(data, old, block->used);
  if (capacity > block->capacity) {
    // Only the added part is cleared, so the single block keeps its unused bytes zero up to the
    // new capacity.
    SetBytes(data + block->capacity, 0, static_cast<int>(capacity - block->capacity));
  }
  block->data = data;
  block->capacity = capacity;
  return 0;
}

// Packs the records towards the front in their order and frees the blocks left empty. Offsets do
// not change by this, only addresses and blocks, so no parent or style link needs correcting. The
// name buffer is compacted even when the elements are unchanged.
int compact_svgml_buffer(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if (IsReadOnly(view)) return 0;
  if (view->record->names.ram != nullptr && compact_svgml_name_buffer(view->ctx, &view->record->names) != 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  if (view->current_block == nullptr || (view->state_flags & SVGML_STATE_CHANGED) == 0) return 0;
  if (!MutexHeld(view)) return SVGML_FAIL_MSG(kPruliInvalid, "Element access without the engine lock");
  if ((view->load_flags & SVGML_LOAD_SINGLE_BLOCK) != 0) {
    uint32_t size = view->end_offset - view->first_offset;
    // An empty view keeps one block, because reallocation refuses a capacity of 0.
    int result = realloc_svgml_buffer(view, size > 0 ? size : static_cast<uint32_t>(kSvgmlBlockSize));
    if (result != 0) return result;
    view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_CHANGED);
    return 0;
  }
  if (view->first_offset == view->end_offset) {
    view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_CHANGED);
    return 0;
  }
  svgml_block* first = FirstBlock(view->current_block);
  for (svgml_block* b = first; b != nullptr; b = b->next) {
    if (b->data == nullptr || (b->flags & SVGML_BLOCK_OWNS_DATA) == 0) {
      return SVGML_FAIL_MSG(kPruliInvalid, "Block without its own data");
    }
    // Blocks the packing does not reach keep 0 here and so count as empty in the pass below.
    b->planned = 0;
  }
  // Records move forward only: the packed place of a record never lies
  // after its current place.
  PointerMoves moves(view);
  svgml_block* target = first;
  uint32_t position = 0;
  for (svgml_block* b = first; b != nullptr; b = b->next) {
    // The new sizes wait in `planned` because a target may be a block still being read, whose old
    // used size bounds this loop.
    uint32_t used = b->used;
    for (uint32_t at = 0; at < used;) {
      uint8_t* record = b->data + at;
      if (!IsMovableRecord(record, used - at)) return SVGML_FAIL_MSG(kPruliInvalid, "Broken record");
      uint32_t own = reinterpret_cast<svgelement*>(record)->own_size;
      // A record is not split: with position 7960 of 8000, one of 60 bytes closes this target at
      // 7960 and goes to the start of the next.
      if (own > target->capacity - position) {
        if (target->next == nullptr) return SVGML_FAIL_MSG(kPruliInvalid, "Compaction plan overflow");
        target->planned = position;
        target = target->next;
        position = 0;
      }
      // Up to the first gap the records are already in place, and nothing is copied or reported
      // for them.
      if (target->data + position != record) {
        pruli_memmove(target->data + position, record, static_cast<int>(own));
        moves.Move(target->data + position, record, own);
      }
      position += own;
      at += own;
    }
  }
  target->planned = position;
  svgml_block* last_used = first;
  for (svgml_block* b = first; b != nullptr; b = b->next) {
    b->used = b->planned;
    if (b->used > 0) last_used = b;
  }
  // The current block has to be one that stays, since freeing a chain refuses the view's current
  // block.
  view->current_block = last_used;
  RecomputeStarts(view);
  adjust_element_handles(view, SVGML_LIST_TEMPORARY, 0, 0, 0);
  adjust_element_handles(view, SVGML_LIST_PERSISTENT, 0, 0, 0);
  svgml_block* rest = last_used->next;
  if (rest != nullptr) {
    // Both links are cut first, because the freeing function goes back to the first block of
    // whatever chain it is given and would otherwise reach the blocks in use.
    last_used->next = nullptr;
    rest->prev = nullptr;
    delete_svgml_buffer_chain(view, rest);
  }
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_CHANGED);
  return 0;
}

// Frees the whole chain that `block` belongs to, including blocks before it. The caller therefore
// has to detach it from the view's chain first.
int delete_svgml_buffer_chain(svgml* view, svgml_block* block) {
  if (!IsView(view) || block == nullptr) return SVGML_FAIL(kPruliInvalid);
  int result = 0;
  svgml_block* b = FirstBlock(block);
  while (b != nullptr) {
    svgml_block* next = b->next;
    if (b == view->current_block) {
      result = SVGML_FAIL_MSG(kPruliInvalid, "Current block in a freed chain");
    } else {
      FreeBlock(view, b);
    }
    b = next;
  }
  return result;
}

// Empties the view but keeps the view object, leaving end_offset equal to first_offset. Errors are
// noted in `result` while the freeing goes on, so one inconsistency does not hold back the rest.
int free_svgml_buffer(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  int result = 0;
  svgml_record* record = view->record;
  svgml_name_buffer* names = &record->names;
  svgml* head = static_cast<svgml*>(glueGetSVGML(view->ctx));
  while (head != nullptr && head->prev != nullptr) head = head->prev;
  for (svgml* other = head; other != nullptr; other = other->next) {
    if (other == view || other->record == nullptr) continue;
    // Another view still uses this name buffer, so the reference is dropped here and the free
    // below is skipped.
    if (names->ram != nullptr && other->record->names.ram == names->ram) {
      names->ram = nullptr;
      names->ram_capacity = 0;
      names->ram_used = 0;
    }
    if ((view->state_flags & SVGML_STATE_MAPPED) != 0 && record->mapping != nullptr &&
        other->record->mapping == record->mapping) {
      if ((other->state_flags & SVGML_STATE_MAPPED) == 0 || other->record->mapping_size != record->mapping_size) {
        result = SVGML_FAIL_MSG(kPruliInvalid, "Shared mapping differs");
      } else {
        // With the flag cleared the unmapping below is skipped, and the mapping stays for the
        // other view that uses it.
        view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_MAPPED);
        record->mapping = nullptr;
        record->mapping_size = 0;
        names->rom = nullptr;
        names->rom_size = 0;
      }
    }
  }
  if (view->handles != nullptr) {
    if (view->end_offset < view->first_offset) {
      result = SVGML_FAIL(kPruliInvalid);
    } else if (view->end_offset > view->first_offset) {
      // The whole element range is reported as removed, by a shift of minus its length, while the
      // offsets still describe it.
      int32_t removed = -static_cast<int32_t>(view->end_offset - view->first_offset);
      adjust_element_handles(view, SVGML_LIST_TEMPORARY, view->first_offset, view->end_offset, removed);
      adjust_element_handles(view, SVGML_LIST_PERSISTENT, view->first_offset, view->end_offset, removed);
    }
  }
  svgml_block* b = FirstBlock(view->current_block);
  // Cleared before the blocks are freed, so the view does not point at freed memory in between.
  view->current_block = nullptr;
  while (b != nullptr) {
    svgml_block* next = b->next;
    FreeBlock(view, b);
    b = next;
  }
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READ_ONLY_BUFFER | SVGML_STATE_CHANGED | 0x800 | 0x1000);
  if (names->ram != nullptr) glueFreeMemory(view->ctx, names->ram);
  SetBytes(names, 0, sizeof(*names));
  if ((view->state_flags & SVGML_STATE_MAPPED) != 0) {
    if (record->mapping == nullptr) {
      result = SVGML_FAIL_MSG(kPruliInvalid, "Mapped view without mapping");
    } else {
      unmap_vfs_file_from_memory(view->ctx, record->mapping);
    }
  }
  tvs_discard_tvx(view);  // pending formulas refer to the names freed above
  // Bytecode that is not owned is only forgotten, not freed.
  if (record->bytecode_owned != 0) {
    if (record->bytecode_size == 0) result = SVGML_FAIL(kPruliInvalid);
    glueFreeMemory(view->ctx, record->bytecode);
  }
  record->bytecode_owned = 0;
  record->bytecode_size = 0;
  record->bytecode = nullptr;
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_MAPPED);
  record->mapping = nullptr;
  record->mapping_size = 0;
  record->file_body = nullptr;
  view->end_offset = view->first_offset;
  int state = update_svgml_state(view);
  // An error found while freeing takes precedence over the outcome of the state update.
  return result != 0 ? result : state;
}

// Any output may be null. Two blocks that own 8000 bytes each give 64 for descriptors and 16000
// for data. Capacity is counted, not used bytes; a block that does not own its data adds only its
// descriptor, and of the names only the `ram` buffer counts.
int calculate_memory_used_by_svgml(svgml* view, uint32_t* out_view, uint32_t* out_names, uint32_t* out_descriptors,
                                   uint32_t* out_data) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  uint32_t descriptors = 0;
  uint32_t data = 0;
  for (svgml_block* b = FirstBlock(view->current_block); b != nullptr; b = b->next) {
    descriptors += kDescriptorSize;
    if ((b->flags & SVGML_BLOCK_OWNS_DATA) != 0) data += b->capacity;
  }
  if (out_view != nullptr) *out_view = kViewMemorySize;
  if (out_names != nullptr) *out_names = view->record->names.ram_capacity;
  if (out_descriptors != nullptr) *out_descriptors = descriptors;
  if (out_data != nullptr) *out_data = data;
  return 0;
}

}  // extern "C"
