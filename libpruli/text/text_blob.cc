// The text blob: buffer, items, compaction, iteration and printing.
#include "text/text_blob.h"

#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"

// Keeps font specifications, shaped texts and layouts one after another in a single growable
// buffer behind a small header, so the whole can be copied or taken over as plain bytes. Items are
// addressed by byte offset from the buffer start, with 0 meaning none. textblob_create_item
// appends at the end offset, and iteration, lookup and printing follow the item sizes from there
// back to the first item's chain. Deletion only marks an item; textblob_compact closes the gaps
// later and so changes offsets. Item and data pointers hold only until the buffer grows or is
// compacted, reset or replaced.
static_assert(sizeof(textblobitem) == 16, "item header");
// Records are read in place from buffer bytes, including bytes a sender laid out. A field that
// changed size would shift the ones after it, so a layout change has to stop the build here.
static_assert(sizeof(fontspec) == 24, "font specification record");
static_assert(sizeof(textshape) == 20, "shape record");
static_assert(sizeof(shapedtext) == 28, "shaped text record");
static_assert(sizeof(shapedline) == 32, "line record");
static_assert(sizeof(shapedlayout) == 36, "shaped layout record");

// Handle that owns the buffer. The buffer may be replaced by a larger one while the handle stays
// put, so callers hold the handle and offsets rather than buffer addresses.
struct textblob {
  gluecontext* glue;
  // Aligned start of the header, not necessarily the address the allocator returned. Null after a
  // failed textblob_create, which is why the functions below test it separately from the handle.
  uint8_t* buffer;
  // Where the last lookup of each item type found its item, valid while
  // `moves` is `hints_moves`: a frame looks its texts up in the order they
  // were added, so the next one is found right after the last. Items are
  // only appended between moves (compaction, reset, a new buffer).
  uint32_t hints[3];
  uint32_t hints_moves;
  // Raised by whatever can change what lies at a given offset. Growth in textblob_create_item does
  // not raise it: the items move to a new address but keep their offsets, so the hints stay good.
  uint32_t moves;
};

namespace {

// Byte positions of the header fields, counted from the aligned buffer start. The begin and end
// fields hold offsets from that same start, with end one past the last item.
constexpr uint32_t kOffVersion = 0;
constexpr uint32_t kOffSize = 4;
constexpr uint32_t kOffFlags = 8;
constexpr uint32_t kOffReserved = 12;
constexpr uint32_t kOffBegin = 16;
constexpr uint32_t kOffEnd = 20;
constexpr uint32_t kOffCurrentId = 24;

// Goes through memcpy because textblob_adopt also reads received bytes, which may lie at any
// address.
uint32_t Get32(const uint8_t* buffer, uint32_t at) {
  uint32_t v;
  memcpy(&v, buffer + at, 4);
  return v;
}
void Put32(uint8_t* buffer, uint32_t at, uint32_t v) { memcpy(buffer + at, &v, 4); }
uint16_t Get16(const uint8_t* buffer, uint32_t at) {
  uint16_t v;
  memcpy(&v, buffer + at, 2);
  return v;
}
void Put16(uint8_t* buffer, uint32_t at, uint16_t v) { memcpy(buffer + at, &v, 2); }

// Rounds up to a multiple of 4: 10 gives 12, and 12 stays 12. Values above 0xFFFFFFFC wrap to 0,
// so callers bound the length first.
uint32_t Round4(uint32_t n) { return (n + 3u) & ~3u; }
// The %u conversions need exactly unsigned int, and uint32_t may be a different type of the same
// width on some targets.
unsigned U(uint32_t v) { return static_cast<unsigned>(v); }

// Allocates a zero-filled block of size + 4 bytes and places a header of
// that size at its first 4-aligned address.
uint8_t* NewBuffer(gluecontext* ctx, uint32_t size) {
  // Keeps size + 4 within the int that the allocator takes.
  if (size > 0x7ffffff0u) return nullptr;
  auto* block =
      static_cast<uint8_t*>(glueAllocMemory(ctx, kGlueAllocTable, static_cast<int>(size + 4)));
  if (block == nullptr) return nullptr;
  memset(block, 0, size + 4);
  // Bytes to skip to reach a multiple of 4: an address ending in binary 10 gives (4 - 2) & 3 = 2,
  // and an aligned one gives 4 & 3 = 0. The 4 spare bytes cover the largest skip, 3.
  uint32_t distance = static_cast<uint32_t>((4u - (reinterpret_cast<uintptr_t>(block) & 3u)) & 3u);
  uint8_t* buffer = block + distance;
  Put32(buffer, kOffVersion, kTextBlobVersion);
  Put32(buffer, kOffSize, size);
  // The skipped distance is stored in the flag word because FreeBuffer needs it to get back to the
  // allocated address. Code that copies a header over this one has to put this value back.
  Put32(buffer, kOffFlags, distance);
  Put32(buffer, kOffBegin, kTextBlobHeaderSize);
  Put32(buffer, kOffEnd, kTextBlobHeaderSize);
  return buffer;
}

void FreeBuffer(gluecontext* ctx, uint8_t* buffer) {
  if (buffer == nullptr) return;
  // Subtracts the stored distance to recover the address the allocator gave out. With another
  // buffer's distance in the flags, the wrong address would be freed.
  glueFreeMemory(ctx, buffer - (Get32(buffer, kOffFlags) & kTextBlobFlagAlignMask));
}

uint32_t Begin(const textblob* b) { return Get32(b->buffer, kOffBegin); }
uint32_t End(const textblob* b) { return Get32(b->buffer, kOffEnd); }
textblobitem* ItemAt(const textblob* b, uint32_t offset) {
  return reinterpret_cast<textblobitem*>(b->buffer + offset);
}
bool Live(const textblobitem* item) { return (item->flags & kTextBlobItemFlagDelete) == 0; }

// Checks a record's own counts against its item's data size.
bool RecordFits(const textblobitem* item) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(item) + kTextBlobItemHeaderSize;
  uint32_t n = item->data_size;
  switch (item->type) {
    case kTextBlobItemFontSpec: {
      // The extra byte is the least a path needs, its terminating zero. The test also keeps data[n
      // - 1] below from reaching outside the record.
      if (n < kFontSpecHeaderSize + 1) return false;
      auto* spec = reinterpret_cast<const fontspec*>(data);
      // The last byte must be zero so that printing the path as a string stops inside the item.
      return spec->record_size == n && data[n - 1] == 0;
    }
    case kTextBlobItemShapedText: {
      if (n < kShapedTextHeaderSize) return false;
      uint32_t count = reinterpret_cast<const shapedtext*>(data)->shape_count;
      // Divides the room instead of multiplying the count, since a huge count times the shape size
      // could wrap to a small number. With 45 bytes after the header, 45 / 20 allows 2 shapes.
      return count <= (n - kShapedTextHeaderSize) / sizeof(textshape);
    }
    case kTextBlobItemShapedLayout: {
      if (n < kShapedLayoutHeaderSize) return false;
      uint32_t count = reinterpret_cast<const shapedlayout*>(data)->line_count;
      return count <= (n - kShapedLayoutHeaderSize) / sizeof(shapedline);
    }
    default:
      return true;  // the merge refuses other types itself
  }
}

}  // namespace

extern "C" {

// Returns null only when the handle itself cannot be allocated. A bad capacity or a failed buffer
// allocation gives a handle with a null buffer, so callers check both and still delete the handle.
// A capacity of 0 selects the default size.
void* textblob_create(gluecontext* ctx, int capacity) {
  auto* blob = static_cast<textblob*>(glueAllocMemory(ctx, kGlueAllocTable, sizeof(textblob)));
  if (blob == nullptr) return nullptr;
  blob->glue = ctx;
  blob->buffer = nullptr;
  // Offset 0 lies in the header, below any item, so FindItem takes it as no hint and starts at the
  // first item.
  blob->hints[0] = blob->hints[1] = blob->hints[2] = 0;
  blob->hints_moves = blob->moves = 0;
  uint32_t size = capacity == 0 ? uint32_t{kTextBlobDefaultSize} : static_cast<uint32_t>(capacity);
  if (capacity < 0 || (capacity != 0 && capacity < kTextBlobHeaderSize + 1)) {
    PRULI_REPORT(kPruliInvalid);
    return blob;
  }
  blob->buffer = NewBuffer(ctx, size);
  if (blob->buffer == nullptr) PRULI_REPORT(kPruliNoMemory);
  return blob;
}

// Both blocks are freed through the context stored in the blob, not through the argument. The
// buffer goes first because the handle holds its address.
void textblob_delete(gluecontext* ctx, void* blob) {
  if (blob == nullptr) return;
  auto* b = static_cast<textblob*>(blob);
  FreeBuffer(b->glue, b->buffer);
  glueFreeMemory(b->glue, b);
}

// Empties the blob but keeps its buffer and capacity. Earlier item pointers and offsets no longer
// name anything afterwards.
int textblob_reset(void* blob) {
  auto* b = static_cast<textblob*>(blob);
  if (b == nullptr || b->buffer == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t end = End(b);
  b->moves++;
  // Clears the used part so that space past the end is zero again, as in a new buffer;
  // textblob_create_item does not clear the data of the items it hands out.
  memset(b->buffer + kTextBlobHeaderSize, 0, end - kTextBlobHeaderSize);
  Put32(b->buffer, kOffEnd, Begin(b));
  Put16(b->buffer, kOffCurrentId, 0);
  Put32(b->buffer, kOffReserved, 0);
  // Keeps the alignment distance for FreeBuffer and drops the other flags, including a pending
  // deletion, as no items are left to compact.
  Put32(b->buffer, kOffFlags, Get32(b->buffer, kOffFlags) & kTextBlobFlagAlignMask);
  return 0;
}

textblob* textblob_copy(gluecontext* ctx, const textblob* blob) {
  if (blob == nullptr || blob->buffer == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  // Takes the full capacity, not just the used part, so the copied size field stays true for the
  // new buffer.
  uint32_t size = textblob_get_size(blob);
  auto* copy = static_cast<textblob*>(textblob_create(ctx, static_cast<int>(size)));
  if (copy == nullptr) return nullptr;
  if (copy->buffer == nullptr) {
    textblob_delete(ctx, copy);
    return nullptr;
  }
  // Read before the memcpy overwrites the header. Each buffer has its own alignment distance: if
  // the source skipped 2 bytes and the copy 1, the copy must keep 1 while taking over the other
  // flags.
  uint32_t own = Get32(copy->buffer, kOffFlags) & kTextBlobFlagAlignMask;
  memcpy(copy->buffer, blob->buffer, size);
  Put32(copy->buffer, kOffFlags, (Get32(blob->buffer, kOffFlags) & ~kTextBlobFlagAlignMask) | own);
  return copy;
}

// Builds a blob from received bytes in two passes: the item chain is checked on the input, then
// the contents of the records on the aligned copy. Returns null on failure; the input is copied
// and stays the caller's.
textblob* textblob_adopt(gluecontext* ctx, const void* bytes, size_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (in == nullptr || length < kTextBlobHeaderSize || length > 0x1000000) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  uint32_t size = Get32(in, kOffSize), begin = Get32(in, kOffBegin), end = Get32(in, kOffEnd);
  // The received bytes are the sender's whole buffer: the header must
  // describe exactly them, and every item must chain up to the end with
  // records that fit their items.
  bool ok = Get32(in, kOffVersion) == kTextBlobVersion && size == length &&
            begin == kTextBlobHeaderSize && end >= begin && end <= size && (end & 3u) == 0;
  for (uint32_t at = begin; ok && at < end;) {
    if (end - at < kTextBlobItemHeaderSize) {
      ok = false;
      break;
    }
    textblobitem item;
    // Copied out because the input may not be aligned for direct access.
    memcpy(&item, in + at, sizeof(item));
    // The order of these tests matters. The item size is bounded first so the subtraction cannot
    // wrap, and data_size is bounded before Round4 sees it: 0xFFFFFFFF would round to 0 and match
    // an item of bare header size. As sizes are nonzero and within end - at, the walk advances and
    // stops exactly at the end.
    if (item.size < kTextBlobItemHeaderSize || (item.size & 3u) != 0 || item.size > end - at ||
        item.data_size > item.size - kTextBlobItemHeaderSize ||
        Round4(item.data_size) + kTextBlobItemHeaderSize != item.size) {
      ok = false;
      break;
    }
    at += item.size;
  }
  if (!ok) {
    PRULI_FATAL(kPruliInvalid, "Malformed text blob", nullptr, nullptr);
    return nullptr;
  }
  auto* blob = static_cast<textblob*>(textblob_create(ctx, static_cast<int>(size)));
  if (blob == nullptr) return nullptr;
  if (blob->buffer == nullptr) {
    textblob_delete(ctx, blob);
    return nullptr;
  }
  uint32_t own = Get32(blob->buffer, kOffFlags) & kTextBlobFlagAlignMask;
  memcpy(blob->buffer, in, size);
  Put32(blob->buffer, kOffFlags, (Get32(in, kOffFlags) & ~kTextBlobFlagAlignMask) | own);
  // Records are checked in place (aligned now); a record whose counts
  // overrun its item would be read past its end by every walk.
  for (uint32_t at = begin; at < end; at += ItemAt(blob, at)->size) {
    if (!RecordFits(ItemAt(blob, at))) {
      PRULI_FATAL(kPruliInvalid, "Malformed text blob item", nullptr, nullptr);
      textblob_delete(ctx, blob);
      return nullptr;
    }
  }
  return blob;
}

uint32_t textblob_get_size(const textblob* blob) {
  return blob != nullptr && blob->buffer != nullptr ? Get32(blob->buffer, kOffSize) : 0;
}
// Counts the header as well as the items, so an empty blob gives the header size, not 0.
uint32_t textblob_get_used_size(const textblob* blob) {
  return blob != nullptr && blob->buffer != nullptr ? End(blob) : 0;
}
uint8_t* textblob_get_data(const textblob* blob) {
  return blob != nullptr ? blob->buffer : nullptr;
}
// Does not free the previous buffer, so whoever replaces it keeps that duty. The new one is later
// freed by FreeBuffer, so its header flags must hold its true distance from the allocated address.
void textblob_set_data(textblob* blob, uint8_t* buffer) {
  if (blob == nullptr) return;
  blob->buffer = buffer;
  blob->moves++;
}
uint32_t textblob_get_flags(const textblob* blob) {
  return blob != nullptr && blob->buffer != nullptr ? Get32(blob->buffer, kOffFlags) : 0;
}
// Replaces the whole word, including the alignment distance FreeBuffer relies on. A caller has to
// carry those bits over from textblob_get_flags.
void textblob_set_flags(textblob* blob, uint32_t flags) {
  if (blob != nullptr && blob->buffer != nullptr) Put32(blob->buffer, kOffFlags, flags);
}
gluecontext* textblob_get_glue(const textblob* blob) {
  return blob != nullptr ? blob->glue : nullptr;
}
int textblob_set_glue(textblob* blob, gluecontext* ctx) {
  if (blob == nullptr || ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Later growth and deletion allocate and free through this context.
  blob->glue = ctx;
  return 0;
}

// Hands out the stored counter and advances it. 0 is never a valid id: it is read as 1, so a new
// or reset blob starts at 1, and after 65535 the counter wraps to 0 and the next id is 1. A return
// of 0 means there is no buffer.
uint16_t textblob_get_new_id(textblob* blob) {
  if (blob == nullptr || blob->buffer == nullptr) return 0;
  uint16_t id = Get16(blob->buffer, kOffCurrentId);
  if (id == 0) id = 1;
  Put16(blob->buffer, kOffCurrentId, static_cast<uint16_t>(id + 1));
  return id;
}
// Sets the id the next textblob_get_new_id returns, except that 0 makes it return 1.
void textblob_set_current_id(textblob* blob, uint16_t id) {
  if (blob != nullptr && blob->buffer != nullptr) Put16(blob->buffer, kOffCurrentId, id);
}
uint16_t textblob_get_current_id(const textblob* blob) {
  return blob != nullptr && blob->buffer != nullptr ? Get16(blob->buffer, kOffCurrentId) : 0;
}

// Appends an item with its header filled in and returns it for the caller to set type and data.
// Growth may move the buffer, so item and data pointers obtained earlier must be fetched again by
// offset.
textblobitem* textblob_create_item(textblob* blob, uint32_t data_size) {
  if (blob == nullptr || blob->buffer == nullptr || data_size > 0x1000000) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  uint32_t r = Round4(data_size);
  uint32_t size = Get32(blob->buffer, kOffSize), end = End(blob);
  if (end + r + kTextBlobItemHeaderSize >= size) {
    uint32_t need = end + r + kTextBlobItemHeaderSize - size;
    // Rounds the shortfall up to whole growth steps, so a need of 1 byte adds one full step and
    // several small items can follow without another allocation.
    uint32_t grown = size + ((need + kTextBlobGrowth - 1) / kTextBlobGrowth) * kTextBlobGrowth;
    uint8_t* buffer = NewBuffer(blob->glue, grown);
    if (buffer == nullptr) return nullptr;
    uint32_t own = Get32(buffer, kOffFlags) & kTextBlobFlagAlignMask;
    memcpy(buffer, blob->buffer, end);
    // The memcpy brought the old header along, so the size and the alignment distance are set
    // again for the new buffer. The distance was read before the copy for that reason.
    Put32(buffer, kOffSize, grown);
    Put32(buffer, kOffFlags, (Get32(blob->buffer, kOffFlags) & ~kTextBlobFlagAlignMask) | own);
    FreeBuffer(blob->glue, blob->buffer);
    blob->buffer = buffer;
  }
  textblobitem* item = ItemAt(blob, end);
  item->size = r + kTextBlobItemHeaderSize;
  // Until the caller sets a type, the iterator, the lookups and the printer pass over the item.
  item->type = 0;
  // Holds the exact length, while size includes padding to a multiple of 4, which keeps the next
  // item aligned.
  item->data_size = data_size;
  item->flags = 0;
  Put32(blob->buffer, kOffEnd, end + item->size);
  return item;
}

// An offset outside the item area quietly gives null, while a misaligned one is reported. It does
// not check that an item starts there, so offsets should come from a walk or from
// textblob_get_item_offset. Deleted items are returned too.
textblobitem* textblob_get_item(const textblob* blob, uint32_t offset) {
  if (blob == nullptr || blob->buffer == nullptr) return nullptr;
  if (offset < Begin(blob) || offset >= End(blob)) return nullptr;
  if ((offset & 3u) != 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return ItemAt(blob, offset);
}

// The item must lie in this blob's current buffer, as the result is a plain pointer difference.
uint32_t textblob_get_item_offset(const textblob* blob, const textblobitem* item) {
  if (blob == nullptr || blob->buffer == nullptr || item == nullptr) return 0;
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(item) - blob->buffer);
}

// Only marks the item, so offsets and pointers to the others stay good until textblob_compact.
// Deleting the same item twice is reported as invalid.
int textblob_delete_item(textblob* blob, uint32_t offset) {
  textblobitem* item = textblob_get_item(blob, offset);
  if (item == nullptr || !Live(item)) return PRULI_REPORT(kPruliInvalid);
  item->flags |= kTextBlobItemFlagDelete;
  // Lets textblob_compact return at once when nothing was deleted.
  Put32(blob->buffer, kOffFlags, Get32(blob->buffer, kOffFlags) | kTextBlobFlagPendingDelete);
  return 0;
}

// Removes the marked items and slides the live ones down in their order. Offsets, pointers and
// iterators taken before a compaction that removes items must not be used after it.
int textblob_compact(textblob* blob) {
  if (blob == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (blob->buffer == nullptr) {
    // In the low-power role a blob without a buffer is accepted and there is nothing to do;
    // elsewhere it is an error.
    if (blob->glue != nullptr && glueIsEnabled(blob->glue, kGlueFeatureLowPowerRole)) return 0;
    return PRULI_REPORT(kPruliInvalid);
  }
  uint32_t flags = Get32(blob->buffer, kOffFlags);
  if ((flags & kTextBlobFlagPendingDelete) == 0) return 0;
  Put32(blob->buffer, kOffFlags, flags & ~kTextBlobFlagPendingDelete);
  blob->moves++;
  uint32_t at = Begin(blob), end = End(blob);
  while (at < end) {
    textblobitem* item = ItemAt(blob, at);
    // A size of 0 would keep the walk on the same spot forever.
    if (item->size == 0) break;
    if (Live(item)) {
      at += item->size;
      continue;
    }
    // Neighbouring deleted items are gathered so one move closes the whole gap. With deleted items
    // at 100 (20 bytes) and 120 (24 bytes) and an end of 200, the 56 bytes from 144 move to 100,
    // the end becomes 156 and bytes 156 to 199 are cleared.
    uint32_t stretch_end = at;
    while (stretch_end < end && ItemAt(blob, stretch_end)->size != 0 &&
           !Live(ItemAt(blob, stretch_end)))
      stretch_end += ItemAt(blob, stretch_end)->size;
    uint32_t length = stretch_end - at;
    // Source and target can overlap, hence memmove. The offset is not advanced, because the next
    // live item now starts there.
    memmove(blob->buffer + at, blob->buffer + stretch_end, end - stretch_end);
    end -= length;
    memset(blob->buffer + end, 0, length);
    Put32(blob->buffer, kOffEnd, end);
  }
  return 0;
}

uint32_t textblob_get_first_offset(const textblob* blob) {
  if (blob == nullptr || blob->buffer == nullptr || End(blob) <= Begin(blob)) return 0;
  return Begin(blob);
}

// Steps over one item by its size, deleted ones included, so callers filter for themselves.
// Returns 0 at the end, which ends the walk.
uint32_t textblob_get_next_offset(const textblob* blob, uint32_t offset) {
  textblobitem* item = textblob_get_item(blob, offset);
  if (item == nullptr || item->size == 0) return 0;
  uint32_t next = offset + item->size;
  return next < End(blob) ? next : 0;
}

uint32_t textblob_get_item_type(const textblobitem* item) {
  return item != nullptr ? item->type : 0;
}
void textblob_set_item_type(textblobitem* item, uint32_t type) {
  if (item != nullptr) item->type = type;
}
uint32_t textblob_get_item_flags(const textblobitem* item) {
  return item != nullptr ? item->flags : 0;
}
void textblob_set_item_flags(textblobitem* item, uint32_t flags) {
  if (item != nullptr) item->flags = flags;
}
uint32_t textblob_get_item_size(const textblobitem* item) {
  return item != nullptr ? item->size : 0;
}
uint32_t textblob_get_item_data_size(const textblobitem* item) {
  return item != nullptr ? item->data_size : 0;
}
void* textblob_get_item_data(textblobitem* item) {
  return item != nullptr ? reinterpret_cast<uint8_t*>(item) + kTextBlobItemHeaderSize : nullptr;
}
// The limit is the padded room, so an item created for 10 bytes accepts up to 12. The recorded
// data_size is left as it was.
int textblob_set_item_data(textblobitem* item, const void* data, uint32_t length) {
  if (item == nullptr || (data == nullptr && length != 0) ||
      length > item->size - kTextBlobItemHeaderSize)
    return PRULI_REPORT(kPruliInvalid);
  if (length != 0) memcpy(textblob_get_item_data(item), data, length);
  return 0;
}

int textblob_init_iterator(textblobiterator* it, uint32_t type) {
  if (it == nullptr || (type != kTextBlobItemFontSpec && type != kTextBlobItemShapedText &&
                        type != kTextBlobItemShapedLayout))
    return PRULI_REPORT(kPruliInvalid);
  it->offset = 0;
  it->type = type;
  it->item = nullptr;
  return 0;
}

// Continues after the item at the stored offset, so appending between calls does no harm even if
// the buffer moves. After the last match the offset returns to 0, and a further call would start
// again at the first item.
void* textblob_get_next_item_data(const textblob* blob, textblobiterator* it) {
  if (blob == nullptr || it == nullptr || blob->buffer == nullptr) return nullptr;
  uint32_t at = it->offset == 0 ? textblob_get_first_offset(blob)
                                : textblob_get_next_offset(blob, it->offset);
  while (at != 0) {
    textblobitem* item = ItemAt(blob, at);
    if (item->type == it->type && Live(item)) {
      it->offset = at;
      it->item = item;
      return textblob_get_item_data(item);
    }
    at = textblob_get_next_offset(blob, at);
  }
  it->offset = 0;
  it->item = nullptr;
  return nullptr;
}

}  // extern "C"

namespace {

// The live item of `type` (font specification, shaped text or layout)
// whose data `match` accepts, looked for from the item the last lookup of
// that type found, around to it again. Item ids are unique among the live
// items of a type, so where the walk starts changes nothing of what it
// finds.
template <typename T, typename Match>
T* FindItem(const textblob* blob, uint32_t type, Match match) {
  uint32_t begin = textblob_get_first_offset(blob);
  if (begin == 0) return nullptr;
  // A lookup updates the hints even through a const blob, so simultaneous lookups in one blob need
  // locking by the caller.
  auto* self = const_cast<textblob*>(blob);
  // Font specifications and shaped texts take the slot of their type minus one; layouts take slot
  // 2.
  uint32_t& hint = self->hints[type == kTextBlobItemShapedLayout ? 2 : type - 1];
  // A stale or empty hint falls back to the first item. A hint at an item deleted since is still
  // usable, as the item stays in the chain until compaction.
  uint32_t start =
      self->hints_moves == self->moves && hint >= begin && hint < End(blob) ? hint : begin;
  for (uint32_t at = start, wrapped = 0;;) {
    if (at == 0) {
      // Having started at the first item, the walk has seen everything. Otherwise it goes once
      // more from the first item up to the start: with items at 100, 120 and 144 and a start of
      // 120, the order is 120, 144, 100.
      if (start == begin || wrapped != 0) break;
      at = begin;
      wrapped = 1;
    }
    if (wrapped != 0 && at == start) break;
    textblobitem* item = ItemAt(blob, at);
    if (item->type == type && Live(item)) {
      T* data = static_cast<T*>(textblob_get_item_data(item));
      if (match(*data)) {
        // All three hints are cleared before the move count is brought up to date. Otherwise the
        // outdated offsets of the other two types would count as valid and could point into the
        // middle of an item.
        if (self->hints_moves != self->moves) {
          self->hints[0] = self->hints[1] = self->hints[2] = 0;
          self->hints_moves = self->moves;
        }
        hint = at;
        return data;
      }
    }
    at = textblob_get_next_offset(blob, at);
  }
  return nullptr;
}

}  // namespace

extern "C" {

fontspec* textblob_find_fontspec(const textblob* blob, uint16_t font_id) {
  return FindItem<fontspec>(blob, kTextBlobItemFontSpec,
                            [&](const fontspec& spec) { return spec.font_id == font_id; });
}

// Both the id and the hash must match, so a text stored under the same id with another hash is not
// found. The id is joined from two halves: high 1 and low 2 give 0x100000002.
shapedtext* textblob_find_shapedtext(const textblob* blob, uint64_t id, uint32_t hash) {
  return FindItem<shapedtext>(blob, kTextBlobItemShapedText, [&](const shapedtext& text) {
    return ((static_cast<uint64_t>(text.id_high) << 32) | text.id_low) == id && text.hash == hash;
  });
}

shapedlayout* textblob_find_shapedlayout(const textblob* blob, uint64_t id) {
  return FindItem<shapedlayout>(blob, kTextBlobItemShapedLayout, [&](const shapedlayout& layout) {
    return ((static_cast<uint64_t>(layout.id_high) << 32) | layout.id_low) == id;
  });
}

// Without a callback it prints only the header and ignores the type. With one, it prints each item
// whose type shares a bit with the mask, deleted items included, and passes its data on.
void textblob_print_info(const textblob* blob, uint32_t type, textblob_print_callback print) {
  if (blob == nullptr || blob->buffer == nullptr) return;
  if (print == nullptr) {
    console_printf("TEXTBLOB version: %u, size: %u, flags: 0x%x, begin: %u, end: %u\n",
                   U(Get32(blob->buffer, kOffVersion)), U(Get32(blob->buffer, kOffSize)),
                   U(Get32(blob->buffer, kOffFlags)), U(Begin(blob)), U(End(blob)));
    return;
  }
  for (uint32_t at = textblob_get_first_offset(blob); at != 0;
       at = textblob_get_next_offset(blob, at)) {
    textblobitem* item = ItemAt(blob, at);
    if ((item->type & type) == 0) continue;
    console_printf(
        "    TEXTBLOBITEM offset: %u, type: 0x%x, flags: 0x%x, size: %u, data size: %u, to be "
        "deleted: %d\n",
        U(at), U(item->type), U(item->flags), U(item->size), U(item->data_size),
        Live(item) ? 0 : 1);
    print(textblob_get_item_data(item), item->type);
  }
}

void fontspec_print_info(const void* data, uint32_t type) {
  if (type != kTextBlobItemFontSpec || data == nullptr) return;
  auto* s = static_cast<const fontspec*>(data);
  console_printf(
      "        FONTSPEC font_id: %u, hash: 0x%x, index: %u, variable: %s, watermark: %u, emoji: "
      "%s, weight: %u, path: "
      "%s\n",
      s->font_id, U(s->hash), U(s->index), (s->flags & kFontSpecVariable) ? "true" : "false",
      s->watermark, (s->flags & kFontSpecEmoji) ? "true" : "false", U(s->weight), s->path);
}

void shapedtext_print_info(const void* data, uint32_t type) {
  if (type != kTextBlobItemShapedText || data == nullptr) return;
  auto* t = static_cast<const shapedtext*>(data);
  unsigned long long style = (static_cast<unsigned long long>(t->style_high) << 32) | t->style_low;
  console_printf(
      "        SHAPEDTEXT vin: %u ein: %u hash: 0x%x font-size %f text-style %llu num shapes %d\n",
      U(t->id_high), U(t->id_low), U(t->hash), static_cast<double>(t->font_size), style,
      static_cast<int>(t->shape_count));
  for (uint32_t i = 0; i < t->shape_count; ++i) {
    const textshape& s = t->shapes[i];
    // Only ASCII fits the single byte %c prints; other code points are shown as numbers.
    if (s.unicode < 128)
      console_printf(
          "             SHAPE font-id %d unicode '%c' index %d direction %d x-advance %f x-offset "
          "%f\n",
          s.font_id, static_cast<char>(s.unicode), s.glyph_index, s.direction,
          static_cast<double>(s.x_advance), static_cast<double>(s.x_offset));
    else
      console_printf(
          "             SHAPE font-id %d unicode %u index %d direction %d x-advance %f x-offset "
          "%f\n",
          s.font_id, U(s.unicode), s.glyph_index, s.direction, static_cast<double>(s.x_advance),
          static_cast<double>(s.x_offset));
  }
}

void shapedlayout_print_info(const void* data, uint32_t type) {
  if (type != kTextBlobItemShapedLayout || data == nullptr) return;
  auto* l = static_cast<const shapedlayout*>(data);
  console_printf(
      "        TEXTLAYOUT vin: %u ein: %u font-size %f font-ascent %d font-descent %d font-height "
      "%d baseline %d\n",
      U(l->id_high), U(l->id_low), static_cast<double>(l->font_size), l->font_ascent,
      l->font_descent, l->font_height, l->baseline);
  for (uint32_t i = 0; i < l->line_count; ++i) {
    const shapedline& line = l->lines[i];
    console_printf(
        "            LINE %d end-status %d start %d shape-count %d direction %d width %0.2f "
        "advance %0.2f\n",
        static_cast<int>(i), static_cast<int>(line.end_status), static_cast<int>(line.start),
        static_cast<int>(line.shape_count), static_cast<int>(line.direction),
        static_cast<double>(line.width), static_cast<double>(line.advance));
    // The ellipsis fields are printed only for lines with this end status.
    if (line.end_status == 1)
      console_printf("            ELLIPSIS %d font-id %d index %d advance %d x-offset %d\n",
                     static_cast<int>(i), line.ellipsis_font_id, line.ellipsis_glyph_index,
                     line.ellipsis_advance, line.ellipsis_x_offset);
  }
}

void textblob_print(const textblob* blob, uint32_t mask) {
  textblob_print_info(blob, 0, nullptr);
  // A static member function converts to the plain function pointer the callback needs. Each of
  // the three printers returns at once for a type other than its own, so they can be called in
  // turn without a switch.
  struct Printer {
    static void Print(const void* data, uint32_t type) {
      fontspec_print_info(data, type);
      shapedtext_print_info(data, type);
      shapedlayout_print_info(data, type);
    }
  };
  textblob_print_info(blob, mask, Printer::Print);
}

}  // extern "C"
