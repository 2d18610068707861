// The view data heap: allocation from the free list (the last fitting block,
// taken from its end), freeing with merging, resizing in place where a
// neighbour is free, defragmentation, attaching received buffers and the
// validity check.
#include "svgml/view_data.h"

#include "pruliapi/pruliapi.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

// Block data starts kViewDataHeaderSize bytes into a buffer, so a larger header struct would run
// into the first block. A smaller one just leaves padding.
static_assert(sizeof(view_data_buffer) <= kViewDataHeaderSize, "view data buffer header");
// The table is indexed as an array but measured in bytes with this constant, so the two must agree
// exactly.
static_assert(sizeof(view_data_entry) == kViewDataEntrySize, "view data entry");

namespace {

// Ends both lists and also serves as the "no entry" result of the search functions.
constexpr uint16_t kEnd = kViewDataEndOfList;
constexpr int kUsedList = 0;
constexpr int kFreeList = 1;
constexpr uint32_t kFirstBufferOverhead = kViewDataHeaderSize + kViewDataTableStep * kViewDataEntrySize;  // 196
constexpr uint32_t kTableGrowth = kViewDataTableStep * kViewDataEntrySize;                                // 160
// Upper limit for the table. A handle has 16 bits for the entry index, so the count must stay
// within that.
constexpr uint32_t kMaxEntries = 0x7FFF;
constexpr uint32_t kBufferSpace = kSvgmlBlockSize - static_cast<uint32_t>(kViewDataHeaderSize);  // 7964
constexpr int kPool = kSvgmlPoolElements;
// A positive answer rather than a failure: the caller goes on with the next buffer.
constexpr int kMoreBuffers = 11;  // the attached buffer links to another one

view_data_buffer* Heap(svgml* view) { return view->record->data_heap; }

// The buffer holding a heap offset, with its base offset.
view_data_buffer* BufferOf(view_data_buffer* first, uint32_t offset, uint32_t* out_base) {
  // Heap offsets count through the buffers as if they lay end to end, headers included. With two
  // buffers of 8000 bytes, offset 8036 has base 8000 and is byte 36 of the second one.
  uint32_t base = 0;
  for (view_data_buffer* b = first; b != nullptr; b = b->next) {
    if (offset >= base && offset - base < b->size) {
      if (out_base != nullptr) *out_base = base;
      return b;
    }
    base += b->size;
  }
  return nullptr;
}

// Turns a heap offset into an address, or null when it lies past the last buffer. Just the start
// is looked up; that a block ends inside the same buffer is a rule of the heap, checked in
// check_view_data_validity.
uint8_t* At(view_data_buffer* first, uint32_t offset) {
  uint32_t base;
  view_data_buffer* b = BufferOf(first, offset, &base);
  return b != nullptr ? reinterpret_cast<uint8_t*>(b) + (offset - base) : nullptr;
}

// The sum of the buffer sizes is also the base offset that the next appended buffer will get, so
// callers read it before they link one.
uint32_t HeapEnd(view_data_buffer* first, view_data_buffer** out_last) {
  uint32_t end = 0;
  view_data_buffer* last = nullptr;
  for (view_data_buffer* b = first; b != nullptr; b = b->next) {
    end += b->size;
    last = b;
  }
  if (out_last != nullptr) *out_last = last;
  return end;
}

// The entry table is itself a block in the heap and can move when it grows. A pointer from here
// must be fetched again after any call that may reach GrowTable, such as find_free_entry.
view_data_entry* Table(svgml* view) {
  view_data_buffer* first = Heap(view);
  if (first == nullptr) return nullptr;
  return reinterpret_cast<view_data_entry*>(At(first, first->table_offset));
}

uint16_t Head(view_data_buffer* h, int list) { return list == kUsedList ? h->used_head : h->free_head; }
void SetHead(view_data_buffer* h, int list, uint16_t index) {
  if (list == kUsedList) {
    h->used_head = index;
  } else {
    h->free_head = index;
  }
}

// Takes the entry out of its list but keeps its offset, size and sequence. Until it is attached
// again or released it belongs to no list, yet it does not count as unused.
void Unlink(svgml* view, int list, uint16_t index) {
  view_data_buffer* h = Heap(view);
  view_data_entry* t = Table(view);
  view_data_entry* e = &t[index];
  if (e->prev != kEnd) {
    t[e->prev].next = e->next;
  } else {
    SetHead(h, list, e->next);
  }
  if (e->next != kEnd) t[e->next].prev = e->prev;
  e->prev = kEnd;
  e->next = kEnd;
  e->in_use = 0;
}

// Offset 0 is what marks an entry as unused; no block can start there because a buffer header
// does. The entry must be unlinked first, since its links are overwritten without mending the
// neighbours. The sequence is kept, so old handles to this entry stay distinguishable.
void Release(svgml* view, uint16_t index) {
  view_data_entry* t = Table(view);
  t[index].offset = 0;
  t[index].size = 0;
  t[index].prev = kEnd;
  t[index].next = kEnd;
  t[index].in_use = 0;
  Heap(view)->unused_count++;
}

// Takes an unused entry directly (no table growth): kEnd when none.
uint16_t TakeUnused(svgml* view) {
  view_data_buffer* h = Heap(view);
  view_data_entry* t = Table(view);
  for (int pass = 0; pass < 2; pass++) {
    // Searches from the last hit to the end, then from 1 up to the last hit, which finds entries
    // released lower down. Entry 0 is left out because it describes the table.
    uint16_t from = pass == 0 ? h->search_start : 1;
    uint16_t to = pass == 0 ? h->entry_count : h->search_start;
    for (uint16_t i = from; i < to; i++) {
      if (t[i].offset == 0) {
        // A reserved offset is not 0, so a second call made before the caller fills in the real
        // offset cannot hand out the same entry.
        t[i].offset = VIEW_DATA_RESERVED;
        t[i].size = 0;
        t[i].in_use = 0;
        h->unused_count--;
        h->search_start = i;
        return i;
      }
    }
  }
  return kEnd;
}

// The free block starting at `offset`, or kEnd.
uint16_t FreeAt(svgml* view, uint32_t offset) {
  view_data_entry* t = Table(view);
  for (uint16_t i = Heap(view)->free_head; i != kEnd; i = t[i].next) {
    if (t[i].offset == offset) return i;
  }
  return kEnd;
}

// The free block ending at `offset`, or kEnd.
uint16_t FreeEndingAt(svgml* view, uint32_t offset) {
  // Touching blocks lie in the same buffer: between the last block of one buffer and the first of
  // the next there is a header.
  view_data_entry* t = Table(view);
  for (uint16_t i = Heap(view)->free_head; i != kEnd; i = t[i].next) {
    if (t[i].offset + t[i].size == offset) return i;
  }
  return kEnd;
}

// Shrinks a free block by `size` bytes from its front (or from its end);
// its entry is released when nothing is left.
void ShrinkFree(svgml* view, uint16_t index, uint32_t size, bool front) {
  view_data_entry* t = Table(view);
  // Cutting from the front moves the start up; cutting from the end leaves it where it is. The
  // caller makes sure the block has at least `size` bytes.
  if (front) t[index].offset += size;
  t[index].size -= size;
  if (t[index].size == 0) {
    // Unlink has to come before Release, which wipes the links that Unlink needs.
    Unlink(view, kFreeList, index);
    Release(view, index);
  }
}

// The recorded size includes the header. The buffer comes back zeroed and unlinked, and its space
// is not yet described by an entry.
view_data_buffer* NewBuffer(svgml* view, uint32_t size) {
  auto* b = static_cast<view_data_buffer*>(glueAllocMemory(view->ctx, kPool, static_cast<int>(size)));
  if (b == nullptr) return nullptr;
  pruli_memset(b, 0, static_cast<int>(size));
  b->size = size;
  b->prev = nullptr;
  b->next = nullptr;
  return b;
}

int CreateHeap(svgml* view, uint32_t request) {
  // A standard buffer of 8000 bytes leaves 8000 - 196 = 7804 for the first request. A request of
  // 7808 gets a buffer of 8004 bytes that it fills completely.
  uint32_t size = request > kSvgmlBlockSize - kFirstBufferOverhead ? request + kFirstBufferOverhead
                                                                   : static_cast<uint32_t>(kSvgmlBlockSize);
  view_data_buffer* b = NewBuffer(view, size);
  if (b == nullptr) return kPruliNoMemory;
  b->table_offset = kViewDataHeaderSize;
  b->entry_count = kViewDataTableStep;
  // Two entries are taken from the start: 0 for the table and 1 for the free rest.
  b->unused_count = kViewDataTableStep - 2;
  b->used_head = 0;
  b->free_head = 1;
  b->search_start = 2;
  // Must be set before Table is called, which finds the heap through the record.
  view->record->data_heap = b;
  view_data_entry* t = Table(view);
  for (int i = 0; i < kViewDataTableStep; i++) t[i] = view_data_entry{0, 0, 0, 0, kEnd, kEnd};
  // The table is a used block like the others, so the accounting covers it and the used list is
  // not empty while a heap exists.
  t[0] = view_data_entry{kViewDataHeaderSize, kTableGrowth, 0, 1, kEnd, kEnd};
  t[1] = view_data_entry{kFirstBufferOverhead, size - kFirstBufferOverhead, 0, 0, kEnd, kEnd};
  return 0;
}

// Moves the table to `target` (a free block directly after a buffer
// header, kEnd for a new buffer) and adds 10 entries.
int MoveTable(svgml* view, uint16_t target) {
  view_data_buffer* h = Heap(view);
  view_data_entry* t = Table(view);
  // Old place and size are saved now, because entry 0 is rewritten for the new place before the
  // old space is given back.
  uint32_t old_offset = t[0].offset;
  uint32_t old_size = t[0].size;
  uint32_t grown = old_size + kTableGrowth;
  uint32_t new_offset;
  uint32_t rest_offset = 0;
  uint32_t rest_size = 0;
  if (target == kEnd) {
    // A move into a new buffer takes two entries, one for the rest of that buffer and one for the
    // old table space.
    if (h->unused_count < 2) return kPruliNoMemory;
    uint32_t size = grown > kBufferSpace ? grown + kViewDataHeaderSize : static_cast<uint32_t>(kSvgmlBlockSize);
    view_data_buffer* last;
    uint32_t base = HeapEnd(h, &last);
    view_data_buffer* b = NewBuffer(view, size);
    if (b == nullptr) return kPruliNoMemory;
    b->prev = last;
    last->next = b;
    new_offset = base + kViewDataHeaderSize;
    rest_offset = new_offset + grown;
    // For a table grown to 320 bytes in a standard buffer, 8000 - 36 - 320 = 7644 bytes are left.
    // An oversized buffer leaves nothing, and then no entry is made for the rest.
    rest_size = size - kViewDataHeaderSize - grown;
  } else {
    new_offset = t[target].offset;
  }
  uint8_t* to = At(h, new_offset);
  pruli_memcpy(to, t, static_cast<int>(old_size));
  pruli_memset(to + old_size, 0, static_cast<int>(kTableGrowth));
  // From here on Table answers with the new copy. Changes written through the old pointer after
  // this point would be lost, hence the reload of t below.
  h->table_offset = new_offset;
  uint16_t old_count = h->entry_count;
  h->entry_count = static_cast<uint16_t>(old_count + kViewDataTableStep);
  h->unused_count = static_cast<uint16_t>(h->unused_count + kViewDataTableStep);
  t = Table(view);
  for (uint16_t i = old_count; i < h->entry_count; i++) t[i] = view_data_entry{0, 0, 0, 0, kEnd, kEnd};
  if (target == kEnd) {
    if (rest_size > 0) {
      uint16_t rest = TakeUnused(view);
      t[rest].offset = rest_offset;
      t[rest].size = rest_size;
      attach_entry_to_list(view, kFreeList, rest);
    }
  } else {
    ShrinkFree(view, target, grown, true);
  }
  // The used list is ordered by offset and the table's offset changes, so entry 0 is taken out and
  // inserted again at its new position.
  Unlink(view, kUsedList, 0);
  t[0].offset = new_offset;
  t[0].size = grown;
  attach_entry_to_list(view, kUsedList, 0);
  // The space the table leaves becomes an ordinary free block and joins any free neighbour.
  uint16_t old_space = TakeUnused(view);
  t[old_space].offset = old_offset;
  t[old_space].size = old_size;
  attach_entry_to_list(view, kFreeList, old_space);
  merge_adjacent_free_blocks(view, old_space);
  return 0;
}

// Adds entries to the table: into a free block that follows it, or by
// moving it.
int GrowTable(svgml* view) {
  view_data_buffer* h = Heap(view);
  if (static_cast<uint32_t>(h->entry_count) + kViewDataTableStep > kMaxEntries) return kPruliNoMemory;
  view_data_entry* t = Table(view);
  uint32_t table_end = t[0].offset + t[0].size;
  uint16_t after = FreeAt(view, table_end);
  // Growing in place takes whole entries. With 16 bytes per entry, a following free block of 100
  // bytes gives 6 entries and keeps 4 bytes. Fewer than 10 may be added, which is why
  // find_free_entry repeats the call.
  if (after != kEnd && t[after].size >= kViewDataEntrySize) {
    uint32_t take = t[after].size / kViewDataEntrySize * kViewDataEntrySize;
    if (take > kTableGrowth) take = kTableGrowth;
    uint16_t added = static_cast<uint16_t>(take / kViewDataEntrySize);
    pruli_memset(At(h, table_end), 0, static_cast<int>(take));
    uint16_t old_count = h->entry_count;
    h->entry_count = static_cast<uint16_t>(old_count + added);
    h->unused_count = static_cast<uint16_t>(h->unused_count + added);
    for (uint16_t i = old_count; i < h->entry_count; i++) t[i] = view_data_entry{0, 0, 0, 0, kEnd, kEnd};
    t[0].size += take;
    // Runs after the new entries are set up. If the block is used up, its entry becomes unused and
    // adds to the count.
    ShrinkFree(view, after, take, true);
    return 0;
  }
  uint32_t wanted = t[0].size + kTableGrowth;
  for (uint16_t i = h->free_head; i != kEnd; i = t[i].next) {
    uint32_t base;
    // The table may start just behind a buffer header, a position the validity check insists on,
    // so free blocks elsewhere in a buffer are passed over.
    if (BufferOf(h, t[i].offset, &base) != nullptr && t[i].offset - base == kViewDataHeaderSize &&
        t[i].size >= wanted) {
      return MoveTable(view, i);
    }
  }
  return MoveTable(view, kEnd);
}

// The entry a handle names, when it is a used block; logs and reports the
// refusal otherwise.
uint16_t CheckHandle(svgml* view, datahandle handle) {
  // Refusal is reported as index 0, which no valid handle can name because entry 0 is the table.
  if (!IsView(view) || Heap(view) == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  // The low half of a handle is the entry index and the high half its sequence: 0x00030005 names
  // entry 5 with sequence 3. Freeing raises the sequence, so an old handle fails the comparison
  // even when the entry is in use again.
  uint16_t index = static_cast<uint16_t>(handle & 0xFFFF);
  uint16_t sequence = static_cast<uint16_t>(handle >> 16);
  view_data_entry* t = Table(view);
  const char* message = nullptr;
  if (index == kEnd) {
    message = "Handle is invalid.";
  } else if (index == 0) {
    message = "Handle index less than first usable index.";
  } else if (index >= Heap(view)->entry_count) {
    message = "Handle index greater than number of entries.";
  } else if (t[index].sequence != sequence || t[index].in_use == 0) {
    message = "Handle is invalid.";
  }
  if (message != nullptr) {
    pruliLogError(__FILE__, __LINE__, kPruliInvalid, message, nullptr, nullptr);
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  return index;
}

// Blocks handed out have an index of at least 1, so the result is not 0 and callers can use 0 for
// failure.
datahandle HandleOf(svgml* view, uint16_t index) {
  return index | (static_cast<uint32_t>(Table(view)[index].sequence) << 16);
}

// Catches an entry whose offset lies past the attached buffers, before its address is used for
// copying or given to the caller.
bool BufferMissing(svgml* view, uint32_t offset) {
  if (BufferOf(Heap(view), offset, nullptr) != nullptr) return false;
  pruliLogError(__FILE__, __LINE__, kPruliInvalidPost, "PRULI: View data buffer not found", nullptr, nullptr);
  return true;
}

// 5 becomes 8 and 8 stays 8. Callers have already refused sizes of 0 and below.
uint32_t RoundUp4(int32_t size) { return (static_cast<uint32_t>(size) + 3u) & ~3u; }

// Walks a list with a guard against cycles; false when it is broken.
template <typename Visit>
bool WalkList(view_data_buffer* h, view_data_entry* t, int list, Visit visit) {
  uint32_t steps = 0;
  uint16_t previous = kEnd;
  for (uint16_t i = Head(h, list); i != kEnd; i = t[i].next) {
    // The range test comes first because the others read t[i]. More steps than entries means a
    // cycle, and a back link that does not name the entry just left means a broken chain.
    if (i >= h->entry_count || ++steps > h->entry_count || t[i].prev != previous) return false;
    if (!visit(i)) return false;
    previous = i;
  }
  return true;
}

void PrintEntry(view_data_entry* t, uint16_t i) {
  console_printf("PRULI: %5d: %6d, %6d, %6d, %6d, %6d", i, static_cast<int>(t[i].offset), static_cast<int>(t[i].size),
                 t[i].sequence, t[i].prev == kEnd ? -1 : t[i].prev, t[i].next == kEnd ? -1 : t[i].next);
}

}  // namespace

extern "C" {

uint32_t datahandle2uint(datahandle handle) { return handle; }
datahandle uint2datahandle(uint32_t value) { return value; }

// Inserts by ascending offset; merging and the overlap check depend on that order. The entry must
// already have its offset and be in neither list. With free blocks at 196 and 900, one at 500 goes
// between them.
int attach_entry_to_list(svgml* view, int list, uint16_t index) {
  if (!IsView(view) || Heap(view) == nullptr) return SVGML_FAIL(kPruliInvalid);
  view_data_buffer* h = Heap(view);
  view_data_entry* t = Table(view);
  uint16_t previous = kEnd;
  uint16_t next = Head(h, list);
  while (next != kEnd && t[next].offset < t[index].offset) {
    previous = next;
    next = t[next].next;
  }
  t[index].prev = previous;
  t[index].next = next;
  if (previous != kEnd) {
    t[previous].next = index;
  } else {
    SetHead(h, list, index);
  }
  if (next != kEnd) t[next].prev = index;
  t[index].in_use = list == kUsedList ? 1 : 0;
  return 0;
}

// Because the free list is sorted, a touching block can be just the list neighbour on either side.
// The given index may be dropped in a merge, so callers must not use it afterwards.
int merge_adjacent_free_blocks(svgml* view, uint16_t index) {
  if (!IsView(view) || Heap(view) == nullptr) return SVGML_FAIL(kPruliInvalid);
  view_data_entry* t = Table(view);
  // Merges the free block b into a (a directly below b); the lower entry
  // index keeps the whole block.
  auto merge = [&](uint16_t a, uint16_t b) -> uint16_t {
    uint16_t keep = a < b ? a : b;
    uint16_t drop = a < b ? b : a;
    // Both values are read before Release, which zeroes the dropped entry, and that may be either
    // of the two. Blocks at 196 with 100 bytes and at 296 with 50 become one at 196 with 150.
    uint32_t offset = t[a].offset;
    uint32_t size = t[a].size + t[b].size;
    Unlink(view, kFreeList, drop);
    Release(view, drop);
    t[keep].offset = offset;
    t[keep].size = size;
    return keep;
  };
  uint16_t previous = t[index].prev;
  if (previous != kEnd && t[previous].offset + t[previous].size == t[index].offset) index = merge(previous, index);
  // Read after the first merge, since index may by then name the other entry with other links.
  uint16_t next = t[index].next;
  if (next != kEnd && t[index].offset + t[index].size == t[next].offset) index = merge(index, next);
  return 0;
}

int find_free_entry(svgml* view) {
  if (!IsView(view) || Heap(view) == nullptr) return -SVGML_FAIL(kPruliInvalid);
  // Grows the table while two or fewer entries are unused, so at least two remain after this one
  // is taken. MoveTable needs that reserve to record its own blocks. The table may move here, so
  // callers reload their pointer.
  while (Heap(view)->unused_count <= 2) {
    if (GrowTable(view) != 0) {
      SVGML_FAIL(kPruliNoMemory);
      return -1;
    }
  }
  uint16_t index = TakeUnused(view);
  return index == kEnd ? -1 : index;
}

view_data_buffer* alloc_view_data_buffer(svgml* view, uint32_t size) {
  if (!IsView(view) || Heap(view) == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  // Up to 7964 bytes fit a standard buffer; 7968 gets one of 8004.
  uint32_t bytes = size > kBufferSpace ? size + kViewDataHeaderSize : static_cast<uint32_t>(kSvgmlBlockSize);
  view_data_buffer* last;
  HeapEnd(Heap(view), &last);
  view_data_buffer* b = NewBuffer(view, bytes);
  if (b == nullptr) return nullptr;
  // Appending at the end keeps existing heap offsets valid. The new space is not on the free list
  // yet; the caller has to add it.
  b->prev = last;
  last->next = b;
  return b;
}

datahandle alloc_view_data_block(svgml* view, uint32_t size) {
  if (!IsView(view) || size == 0) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  if (Heap(view) == nullptr && CreateHeap(view, size) != 0) {
    SVGML_FAIL(kPruliNoMemory);
    return 0;
  }
  // The entry is reserved before the search, because growing the table can eat into a free block
  // that the search had already picked.
  int reserved = find_free_entry(view);
  if (reserved < 0) return 0;
  uint16_t r = static_cast<uint16_t>(reserved);
  view_data_entry* t = Table(view);
  auto find = [&](uint16_t* equal, uint16_t* larger) {
    *equal = kEnd;
    *larger = kEnd;
    for (uint16_t i = Heap(view)->free_head; i != kEnd; i = t[i].next) {
      // The search does not stop at a hit, so the match with the highest offset wins in both
      // cases.
      if (t[i].size == size) *equal = i;
      if (t[i].size > size) *larger = i;
    }
  };
  uint16_t equal;
  uint16_t larger;
  find(&equal, &larger);
  if (equal == kEnd && larger == kEnd) {
    // A second entry is needed to describe the space of the new buffer; the first stays reserved
    // for the block itself.
    int space = find_free_entry(view);
    if (space < 0) {
      Release(view, r);
      return 0;
    }
    view_data_buffer* last;
    // Taken before the buffer is linked, when the heap's end is still the new buffer's base.
    uint32_t base = HeapEnd(Heap(view), &last);
    view_data_buffer* b = alloc_view_data_buffer(view, size);
    // The search lambda holds t by reference, so this reload also serves the second search below.
    t = Table(view);
    if (b == nullptr) {
      Release(view, static_cast<uint16_t>(space));
      Release(view, r);
      SVGML_FAIL(kPruliNoMemory);
      return 0;
    }
    t[space].offset = base + kViewDataHeaderSize;
    t[space].size = b->size - kViewDataHeaderSize;
    attach_entry_to_list(view, kFreeList, static_cast<uint16_t>(space));
    find(&equal, &larger);
  }
  uint16_t index;
  if (equal != kEnd) {
    // An exact fit is used with its own entry, so the reserved one goes back.
    Release(view, r);
    Unlink(view, kFreeList, equal);
    attach_entry_to_list(view, kUsedList, equal);
    index = equal;
  } else {
    // The block is cut from the end, so the free entry keeps its offset and list position. From
    // 7804 free bytes at 196, a request of 100 is placed at 7900 and 7704 stay free. The free
    // block was strictly larger and cannot become empty.
    t[r].offset = t[larger].offset + t[larger].size - size;
    t[r].size = size;
    t[larger].size -= size;
    attach_entry_to_list(view, kUsedList, r);
    index = r;
  }
  // The block's bytes are not cleared here and may hold data of an earlier block.
  return HandleOf(view, index);
}

// Expects the index of a used block, which the handle functions get from CheckHandle.
int free_view_data_block(svgml* view, uint16_t index) {
  if (!IsView(view) || Heap(view) == nullptr || index == 0 || index >= Heap(view)->entry_count) {
    return SVGML_FAIL(kPruliInvalid);
  }
  view_data_entry* t = Table(view);
  Unlink(view, kUsedList, index);
  // Makes handles given out for this block invalid, even if the same entry is used again later.
  t[index].sequence++;
  attach_entry_to_list(view, kFreeList, index);
  return merge_adjacent_free_blocks(view, index);
}

datahandle alloc_view_data(svgml* view, int32_t size) {
  if (!IsView(view) || size <= 0) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  // While this load flag is set, the view takes no new view data, and the error says busy rather
  // than invalid.
  if ((view->load_flags & SVGML_LOAD_NO_VIEW_DATA) != 0) {
    SVGML_FAIL(kPruliBusy);
    return 0;
  }
  // Rounding happens here and not in alloc_view_data_block, which takes the size as given.
  return alloc_view_data_block(view, RoundUp4(size));
}

int free_view_data(svgml* view, datahandle handle) {
  uint16_t index = CheckHandle(view, handle);
  if (index == 0) return kPruliInvalid;
  return free_view_data_block(view, index);
}

// Tries the cheapest way first: shrink in place, grow into the free block above, grow into the one
// below, and at last move to a new block. The handle changes just in the last case. A result of 0
// leaves the old block and its handle as they were.
datahandle realloc_view_data(svgml* view, datahandle handle, int32_t size) {
  uint16_t index = CheckHandle(view, handle);
  if (index == 0) return 0;
  if (size <= 0) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  uint32_t wanted = RoundUp4(size);
  view_data_buffer* h = Heap(view);
  view_data_entry* t = Table(view);
  uint32_t offset = t[index].offset;
  uint32_t old_size = t[index].size;
  if (BufferMissing(view, offset)) return 0;
  if (wanted == old_size) return handle;
  if (wanted < old_size) {
    int reserved = find_free_entry(view);
    if (reserved < 0) return 0;
    // The reservation may have moved the table; index and offset are still good, as blocks other
    // than the table stay in place.
    t = Table(view);
    uint16_t tail = static_cast<uint16_t>(reserved);
    t[tail].offset = offset + wanted;
    t[tail].size = old_size - wanted;
    t[tail].sequence++;
    t[index].size = wanted;
    attach_entry_to_list(view, kFreeList, tail);
    // Joins the cut-off tail with a free block that may already follow it.
    merge_adjacent_free_blocks(view, tail);
    return handle;
  }
  uint32_t growth = wanted - old_size;
  uint16_t above = FreeAt(view, offset + old_size);
  if (above != kEnd && t[above].size >= growth) {
    t[index].size = wanted;
    ShrinkFree(view, above, growth, true);
    return handle;
  }
  uint16_t below = FreeEndingAt(view, offset);
  if (below != kEnd && t[below].size >= growth) {
    uint8_t* from = At(h, offset);
    // The ranges overlap when the growth is smaller than the block, so this must be a memmove. A
    // block of 40 bytes at 500 that grows by 20 ends up at 480 with 60 bytes. The handle stays the
    // same, but earlier pointers into the block do not.
    pruli_memmove(from - growth, from, static_cast<int>(old_size));
    t[index].offset = offset - growth;
    t[index].size = wanted;
    ShrinkFree(view, below, growth, false);
    return handle;
  }
  datahandle moved = alloc_view_data_block(view, wanted);
  if (moved == 0) return 0;
  h = Heap(view);
  t = Table(view);
  // Copies the old length; the added bytes keep whatever the new block held. The old block is
  // freed after the copy, as freeing may merge its entry away.
  pruli_memcpy(At(h, t[moved & 0xFFFF].offset), At(h, t[index].offset), static_cast<int>(old_size));
  free_view_data_block(view, index);
  return moved;
}

// The pointer is good until the block is moved, by realloc_view_data or defragment_view_data for
// example, so callers should keep the handle instead. The size given is the rounded one: 8 for a
// request of 5.
void* get_view_data_pointer(svgml* view, datahandle handle, uint32_t* out_size) {
  if (out_size != nullptr) *out_size = 0;
  uint16_t index = CheckHandle(view, handle);
  if (index == 0) return nullptr;
  view_data_entry* t = Table(view);
  if (BufferMissing(view, t[index].offset)) return nullptr;
  if (out_size != nullptr) *out_size = t[index].size;
  return At(Heap(view), t[index].offset);
}

int get_view_data_memory_usage(svgml* view, uint32_t* out_used, uint32_t* out_free) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  // The table counts as used and buffer headers count in neither sum. A new heap with one block of
  // 100 bytes reports 160 + 100 = 260 used and 7704 free. Without a heap both are 0.
  uint32_t used = 0;
  uint32_t free_bytes = 0;
  view_data_buffer* h = Heap(view);
  if (h != nullptr) {
    view_data_entry* t = Table(view);
    for (uint16_t i = h->used_head; i != kEnd; i = t[i].next) used += t[i].size;
    for (uint16_t i = h->free_head; i != kEnd; i = t[i].next) free_bytes += t[i].size;
  }
  if (out_used != nullptr) *out_used = used;
  if (out_free != nullptr) *out_free = free_bytes;
  return 0;
}

int delete_view_data(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  view_data_buffer* b = Heap(view);
  while (b != nullptr) {
    // The link must be read before the buffer that holds it is freed.
    view_data_buffer* next = b->next;
    glueFreeMemory(view->ctx, b);
    b = next;
  }
  // The table went with the buffers, so clearing this pointer is enough for the next allocation to
  // build a new heap.
  view->record->data_heap = nullptr;
  return 0;
}

// Pushes used blocks up against the end of their free gap so that free space gathers below them.
// Handles stay valid, since just offsets in the entries change, but pointers into moved blocks do
// not.
int defragment_view_data(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  view_data_buffer* h = Heap(view);
  if (h == nullptr || h->used_head == kEnd) return kPruliInvalidPost;
  view_data_entry* t = Table(view);
  uint16_t last = h->used_head;
  while (t[last].next != kEnd) last = t[last].next;
  // Goes from the highest block down, so the gap a block leaves can be used by the next one below
  // it.
  for (uint16_t i = last; i != kEnd; i = t[i].prev) {
    // The table is not moved, because it has to stay directly behind a buffer header.
    if (i == 0) continue;
    uint16_t above = FreeAt(view, t[i].offset + t[i].size);
    if (above == kEnd) continue;
    // A block of 100 bytes at 300 with 50 free bytes at 400 moves to 350, and the free block then
    // starts at 300. Both lists keep their order, because the block passes just that one gap.
    uint32_t moved_to = t[above].offset + t[above].size - t[i].size;
    pruli_memmove(At(h, moved_to), At(h, t[i].offset), static_cast<int>(t[i].size));
    t[above].offset = t[i].offset;
    t[i].offset = moved_to;
    merge_adjacent_free_blocks(view, above);
  }
  return 0;
}

int relocate_view_data(svgml* view, view_data_buffer* buffer) {
  if (!IsView(view) || buffer == nullptr || buffer->size < kViewDataHeaderSize) return SVGML_FAIL(kPruliInvalid);
  view_data_buffer* first = Heap(view);
  // In a received buffer the links serve as flags: a set prev means it is not the first, a set
  // next means another follows. Both are replaced by local values. Buffers must come in their old
  // order, since heap offsets depend on the sizes before them.
  if (buffer->prev != nullptr) {
    if (first == nullptr) return SVGML_FAIL_MSG(kPruliInvalid, "No first view data buffer");
    view_data_buffer* last;
    HeapEnd(first, &last);
    last->next = buffer;
    buffer->prev = last;
  } else {
    if (first != nullptr) return SVGML_FAIL_MSG(kPruliInvalid, "View data heap already present");
    view->record->data_heap = buffer;
  }
  if (buffer->next != nullptr) {
    // Cleared until the next buffer is attached, so that walks over the chain end here.
    buffer->next = nullptr;
    return kMoreBuffers;
  }
  return 0;
}

int check_view_data_validity(svgml* view, int print) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  view_data_buffer* h = Heap(view);
  if (h == nullptr) return 0;
  uint32_t table_base;
  view_data_buffer* table_buffer = BufferOf(h, h->table_offset, &table_base);
  uint32_t table_bytes = static_cast<uint32_t>(h->entry_count) * kViewDataEntrySize;
  // These tests come before the table is read, since a wrong table offset or count would lead
  // outside the buffer.
  if (table_buffer == nullptr || h->table_offset - table_base != kViewDataHeaderSize || h->entry_count == 0 ||
      h->entry_count >= kEnd || table_bytes > table_buffer->size - kViewDataHeaderSize) {
    return SVGML_FAIL_MSG(kPruliInvalid, "View data table misplaced");
  }
  view_data_entry* t = Table(view);
  if (t[0].offset != h->table_offset || t[0].size < table_bytes) {
    return SVGML_FAIL_MSG(kPruliInvalid, "View data table misplaced");
  }
  // Every block lies after a buffer header, inside one buffer.
  auto inside = [&](uint16_t i) {
    uint32_t base;
    view_data_buffer* b = BufferOf(h, t[i].offset, &base);
    // Compares the size with the room left in the buffer rather than adding offset and size, so a
    // huge size cannot wrap round and pass.
    return b != nullptr && t[i].offset - base >= kViewDataHeaderSize && t[i].size <= b->size - (t[i].offset - base);
  };
  const char* heading = "PRULI: index: offset,   size, seqnum,   prev,   next";
  uint32_t unused = 0;
  if (print) {
    console_puts("PRULI: Free view data entries:");
    console_puts(heading);
  }
  for (uint16_t i = 0; i < h->entry_count; i++) {
    if (t[i].offset != 0) continue;
    unused++;
    if (print) PrintEntry(t, i);
  }
  uint32_t used_entries = 0;
  uint32_t used_bytes = 0;
  uint32_t last_offset = 0;
  if (print) {
    console_puts("PRULI: View data entries of used blocks:");
    console_puts(heading);
  }
  bool ok = WalkList(h, t, kUsedList, [&](uint16_t i) {
    if (print) PrintEntry(t, i);
    if (!inside(i) || t[i].in_use == 0) return false;
    // Offsets must rise strictly; the first entry has no predecessor to compare with.
    if (used_entries > 0 && t[i].offset <= last_offset) return false;
    last_offset = t[i].offset;
    used_entries++;
    used_bytes += t[i].size;
    return true;
  });
  if (!ok) return SVGML_FAIL_MSG(kPruliInvalid, "Used view data list broken");
  uint32_t free_entries = 0;
  uint32_t free_bytes = 0;
  uint32_t last_end = 0;
  if (print) {
    console_puts("PRULI: View data entries of free blocks:");
    console_puts(heading);
  }
  ok = WalkList(h, t, kFreeList, [&](uint16_t i) {
    if (print) PrintEntry(t, i);
    if (!inside(i) || t[i].in_use != 0) return false;
    // A free block that starts where the previous one ends should have been merged with it, so
    // this counts as broken. The test on free_entries also skips the last_offset left over from
    // the used list.
    if (free_entries > 0 && (t[i].offset <= last_offset || t[i].offset == last_end)) return false;
    last_offset = t[i].offset;
    last_end = t[i].offset + t[i].size;
    free_entries++;
    free_bytes += t[i].size;
    return true;
  });
  if (!ok) return SVGML_FAIL_MSG(kPruliInvalid, "Free view data list broken");
  // No two blocks overlap: the two sorted lists merge into one ascending run.
  uint32_t covered = 0;
  for (uint16_t u = h->used_head, f = h->free_head; u != kEnd || f != kEnd;) {
    bool take_used = f == kEnd || (u != kEnd && t[u].offset < t[f].offset);
    uint16_t i = take_used ? u : f;
    // Covered is the end of the block before. The next one may start there or later, as with the
    // gap a buffer header leaves.
    if (t[i].offset < covered) return SVGML_FAIL_MSG(kPruliInvalid, "View data blocks overlap");
    covered = t[i].offset + t[i].size;
    if (take_used) {
      u = t[u].next;
    } else {
      f = t[f].next;
    }
  }
  uint32_t buffers = 0;
  uint32_t total = 0;
  uint32_t base = 0;
  for (view_data_buffer* b = h; b != nullptr; b = b->next) {
    if (print) {
      console_printf("PRULI: View data buffer %2d: size %5d, base_offset after header %5d", static_cast<int>(buffers),
                     static_cast<int>(b->size), static_cast<int>(base + kViewDataHeaderSize));
    }
    buffers++;
    total += b->size;
    base += b->size;
  }
  // An entry must be unused, used or free, so one left merely reserved breaks the first sum. The
  // byte sum shows that no space is lost: in one buffer of 8000, 260 used and 7704 free make 8000
  // - 36 = 7964.
  if (unused + used_entries + free_entries != h->entry_count || unused != h->unused_count ||
      used_bytes + free_bytes != total - buffers * kViewDataHeaderSize) {
    return SVGML_FAIL_MSG(kPruliInvalid, "View data accounting broken");
  }
  if (print) {
    console_printf("PRULI: Total memory used: %d, free %d", static_cast<int>(used_bytes), static_cast<int>(free_bytes));
    console_printf("PRULI: Total memory in buffers: %d, headers %d", static_cast<int>(total),
                   static_cast<int>(buffers * kViewDataHeaderSize));
  }
  return 0;
}

}  // extern "C"
