#pragma once

// Helpers shared by the document model's sources.

#include <stdint.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_types.h"

namespace svgml_detail {

// Little-endian fields of element records (records are 4-byte aligned, the
// fields inside them need not be).
inline uint8_t Read8(const void* base, uint32_t offset) { return static_cast<const uint8_t*>(base)[offset]; }
inline uint16_t Read16(const void* base, uint32_t offset) {
  uint16_t value;
  __builtin_memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}
inline uint32_t Read32(const void* base, uint32_t offset) {
  uint32_t value;
  __builtin_memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}
inline void Write8(void* base, uint32_t offset, uint8_t value) { static_cast<uint8_t*>(base)[offset] = value; }
inline void Write16(void* base, uint32_t offset, uint16_t value) {
  __builtin_memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(value));
}
inline void Write32(void* base, uint32_t offset, uint32_t value) {
  __builtin_memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(value));
}

// A length that is a whole number of units or of percent (one to nine
// digits, then '%' or nothing, no spaces) within the range a length holds:
// its twelve bytes (units, percent, flags) written as the length reader
// writes them, and true. False, with nothing written, for any other text,
// which the length reader itself then reads.
inline bool ReadWholeLength(const char* text, int length, void* output) {
  if (length < 1 || length > 10) return false;
  int digits = 0;
  uint32_t whole = 0;
  while (digits < length && digits < 9 && text[digits] >= '0' && text[digits] <= '9') {
    whole = whole * 10 + static_cast<uint32_t>(text[digits++] - '0');
  }
  bool in_percent = digits == length - 1 && text[digits] == '%';
  if (digits == 0 || (digits != length && !in_percent)) return false;
  if (whole > (in_percent ? 2047u : 32767u)) return false;
  float number = static_cast<float>(whole), zero = 0.0f;
  uint32_t units, percent;
  __builtin_memcpy(&units, in_percent ? &zero : &number, 4);
  __builtin_memcpy(&percent, in_percent ? &number : &zero, 4);
  Write32(output, 0, units);
  Write32(output, 4, percent);
  Write32(output, 8, 0);
  return true;
}

// A length that is a number with a fraction (digits, '.', digits, then '%'
// or nothing, no spaces), read by the steps of the general number reader
// (digits, then fraction digits each at its scale): 0 with its twelve
// bytes written, kPruliInvalid when it is out of the range a length holds, -1 with
// nothing written for any other text.
inline int ReadDecimalLength(const char* text, int length, void* output) {
  if (length < 3 || length > 24) return -1;
  int at = 0;
  double number = 0.0;
  while (at < length && text[at] >= '0' && text[at] <= '9') number = number * 10 + (text[at++] - '0');
  if (at == 0 || at >= length || text[at] != '.') return -1;
  int fraction = ++at;
  double scale = 1.0 / 10;
  while (at < length && text[at] >= '0' && text[at] <= '9') {
    number += (text[at++] - '0') * scale;
    scale /= 10;
  }
  bool in_percent = at == length - 1 && text[at] == '%';
  if (at == fraction || (at != length && !in_percent)) return -1;
  double absolute = 0.0, percent = 0.0;
  if (in_percent) {
    percent += number;
  } else {
    absolute += number;
  }
  if (!(absolute >= -32767.0 && absolute <= 32767.0) || !(percent >= -2047.0 && percent <= 2047.0))
    return kPruliInvalid;
  float units = static_cast<float>(absolute), share = static_cast<float>(percent);
  uint32_t bits;
  __builtin_memcpy(&bits, &units, 4);
  Write32(output, 0, bits);
  __builtin_memcpy(&bits, &share, 4);
  Write32(output, 4, bits);
  Write32(output, 8, 0);
  return 0;
}

// A length of one leading minus and a whole or decimal number as the two
// readers above take it: what the general reader makes of that one signed
// term (the negated number, a zero as zero), with the same results.
__attribute__((noinline)) inline int ReadNegativeLength(const char* text, int length, void* output) {
  if (length < 2 || text[0] != '-') return -1;
  int result = ReadWholeLength(text + 1, length - 1, output) ? 0 : ReadDecimalLength(text + 1, length - 1, output);
  if (result != 0) return result;
  for (uint32_t at = 0; at < 8; at += 4) {
    float number;
    uint32_t bits;
    __builtin_memcpy(&bits, static_cast<uint8_t*>(output) + at, 4);
    __builtin_memcpy(&number, &bits, 4);
    if (number == 0.0f) continue;
    number = -number;
    __builtin_memcpy(&bits, &number, 4);
    Write32(output, at, bits);
  }
  return 0;
}

// What ReadSignedWholeLength made of a text.
enum PlainLengthRead : int {
  kLengthOther = 0,     // nothing written: no length the plain readers take
  kLengthWritten = 1,   // its twelve bytes written
  kLengthFraction = 2,  // nothing written: a fraction follows the digits
};

// A length that ReadWholeLength or ReadDecimalLength writes, or writes
// after a leading minus (as ReadNegativeLength takes it), its digits read
// once: kLengthWritten with its twelve bytes written as those readers
// write them (the number negated for the minus, a zero as +0). Nothing is
// written otherwise: kLengthFraction for a text of a '.' after the minus
// and digits that is left to ReadSignedDecimalLength (no digit or more
// than nine before the '.', or longer than it reads), kLengthOther for any
// text none of those readers writes.
inline __attribute__((always_inline)) PlainLengthRead ReadSignedWholeLength(const char* text, int length,
                                                                            void* output) {
  if (length < 1) return kLengthOther;
  uint32_t sign = text[0] == '-' ? 1 : 0;
  uint32_t at = sign, end = static_cast<uint32_t>(length);
  uint32_t whole = 0;
  for (; at < end; at++) {
    uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(text[at])) - '0';
    if (digit > 9) break;
    whole = whole * 10 + digit;
  }
  uint32_t digits = at - sign;
  if (at != end && text[at] == '.') {
    if (digits - 1 >= 9 || end - sign > 24) return kLengthFraction;
    // ReadDecimalLength's steps from the '.' on: its whole part, read in
    // doubles digit by digit, is the whole number of up to nine digits.
    double number = static_cast<double>(whole);
    uint32_t fraction = ++at;
    double scale = 1.0 / 10;
    for (; at < end; at++) {
      uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(text[at])) - '0';
      if (digit > 9) break;
      number += static_cast<int>(digit) * scale;
      scale /= 10;
    }
    bool in_percent = at + 1 == end && text[at] == '%';
    if (at == fraction || (at != end && !in_percent)) return kLengthOther;
    double absolute = in_percent ? 0.0 : number, share = in_percent ? number : 0.0;
    if (!(absolute >= -32767.0 && absolute <= 32767.0) || !(share >= -2047.0 && share <= 2047.0)) return kLengthOther;
    float first = static_cast<float>(absolute), second = static_cast<float>(share);
    uint32_t units, percent;
    __builtin_memcpy(&units, &first, 4);
    __builtin_memcpy(&percent, &second, 4);
    if (sign != 0) {
      if ((units & 0x7FFFFFFFu) != 0) units ^= 0x80000000u;
      if ((percent & 0x7FFFFFFFu) != 0) percent ^= 0x80000000u;
    }
    Write32(output, 0, units);
    Write32(output, 4, percent);
    Write32(output, 8, 0);
    return kLengthWritten;
  }
  if (digits - 1 >= 9) return kLengthOther;  // none, or more than nine
  uint32_t limit = 32767;
  bool in_percent = false;
  if (at != end) {
    if (at + 1 != end || text[at] != '%') return kLengthOther;
    in_percent = true;
    limit = 2047;
  }
  if (whole > limit) return kLengthOther;
  float number = static_cast<float>(whole);
  uint32_t bits;
  __builtin_memcpy(&bits, &number, 4);
  if (whole != 0) bits |= sign << 31;
  Write32(output, 0, in_percent ? 0 : bits);
  Write32(output, 4, in_percent ? bits : 0);
  Write32(output, 8, 0);
  return kLengthWritten;
}

// A length that ReadDecimalLength writes, or writes after a leading minus
// (as ReadNegativeLength takes it): true with its twelve bytes written as
// those readers write them (the number negated for the minus, a zero as
// +0); false, with nothing written, for any other text.
inline bool ReadSignedDecimalLength(const char* text, int length, void* output) {
  int sign = length > 1 && text[0] == '-' ? 1 : 0;
  if (ReadDecimalLength(text + sign, length - sign, output) != 0) return false;
  if (sign == 0) return true;
  uint32_t units = Read32(output, 0), percent = Read32(output, 4);
  if ((units & 0x7FFFFFFFu) != 0) Write32(output, 0, units ^ 0x80000000u);
  if ((percent & 0x7FFFFFFFu) != 0) Write32(output, 4, percent ^ 0x80000000u);
  return true;
}

// A transform written "translate(X, Y)", optionally followed by spaces and
// "rotate(A)", X and Y whole numbers of units and A a whole angle, each of a
// few digits with an optional minus (no other spaces): its 64 bytes written
// as the transform reader writes them, and true. False, with nothing
// written, for any other text, which the transform reader itself reads.
bool ReadPlainTransform(svgml* view, const char* text, int length, uint8_t* output);

// The value of each byte as a hex digit (either case); 0xFF for a byte that
// is not one.
struct HexDigits {
  uint8_t of[256];
};
inline constexpr HexDigits kHexDigits = [] {
  HexDigits digits{};
  for (int c = 0; c < 256; c++) {
    digits.of[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                                          : 0xFF;
  }
  return digits;
}();

// A color written "#" and six hex digits: its word (red in the low byte)
// written as the color reader writes it, and true; false, with nothing
// written, for any other text.
inline bool ReadHexColor(const char* text, int length, void* output) {
  if (length != 7 || text[0] != '#') return false;
  uint32_t rgb = 0, marks = 0;
  for (int i = 1; i < 7; i++) {
    uint32_t digit = kHexDigits.of[static_cast<uint8_t>(text[i])];
    marks |= digit;
    rgb = rgb << 4 | digit;
  }
  if ((marks & 0xF0u) != 0) return false;
  Write32(output, 0, (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
  return true;
}

// pruli_memcpy's result, with the library copy where the ranges are
// apart (pruli_memcpy copies byte by byte and checks its arguments).
inline void CopyBytes(void* dst, const void* src, int n) {
  auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  if (dst != nullptr && src != nullptr && n > 0 &&
      (d + static_cast<uint32_t>(n) <= s || s + static_cast<uint32_t>(n) <= d)) {
    __builtin_memcpy(dst, src, static_cast<size_t>(n));
  } else {
    pruli_memcpy(dst, src, n);
  }
}

// pruli_memset's result, with the library fill for a valid range.
inline void SetBytes(void* dst, int value, int n) {
  if (dst != nullptr && n > 0) {
    __builtin_memset(dst, value, static_cast<size_t>(n));
  } else {
    pruli_memset(dst, value, n);
  }
}

inline uint32_t TagType(const svgelement* element) { return element->type & SVGML_ELEM_TYPE_MASK; }
inline bool IsClosed(const svgelement* element) { return (element->type & SVGML_ELEM_CLOSED) != 0; }
inline bool IsDefined(uint32_t offset) { return offset != SVGML_NO_OFFSET; }

// A view that belongs to a context and has its record.
inline bool IsView(const svgml* view) { return view != nullptr && view->ctx != nullptr && view->record != nullptr; }

extern "C" svgelement* get_svgelem(svgml* view, uint32_t handle, uint32_t* out_offset);

// get_svgelem for a handle of the view within a stretch of work that holds
// the engine lock (a parse call): the common case is read here at once,
// every other case, and every fault, goes through get_svgelem.
inline svgelement* HeldRecord(svgml* view, uint32_t handle, uint32_t* out_offset = nullptr) {
  const svgml_handle_context* h = view->handles;
  uint32_t index = handle & 0xFFFF;
  if (h != nullptr && h->lock_held != 0 && index >= SVGML_FIRST_HANDLE_ENTRY && index < h->entry_count) {
    const svgml_handle_entry* e = &h->entries[index];
    const svgml_block* block = e->block;
    // The upper half of a valid handle is the entry's 14-bit generation
    // (its top two bits clear); the record's end is reckoned in 64 bits,
    // so that no offset (nor "no offset") wraps into the block.
    if ((handle >> 16) == (e->generation & 0x3FFFu) && e->owner == view && block != nullptr && block->data != nullptr &&
        e->offset >= block->start &&
        uint64_t{e->offset} + kSvgmlElemHeaderSize <= uint64_t{block->start} + block->used) {
      if (out_offset != nullptr) *out_offset = e->offset;
      return reinterpret_cast<svgelement*>(block->data + (e->offset - block->start));
    }
  }
  return get_svgelem(view, handle, out_offset);
}

// The block data areas are whole multiples of 8000 bytes.
inline uint32_t RoundToBlock(uint32_t size) { return (size + kSvgmlBlockSize - 1) / kSvgmlBlockSize * kSvgmlBlockSize; }

// The block holding the offset, searched from `from` backward and forward;
// empty blocks never hold an offset.
inline svgml_block* FindBlock(svgml_block* from, uint32_t offset) {
  svgml_block* block = from;
  while (block != nullptr && offset < block->start) block = block->prev;
  while (block != nullptr && (block->used == 0 || block->start + block->used <= offset)) block = block->next;
  if (block == nullptr || offset < block->start) return nullptr;
  return block;
}

inline svgml_block* FirstBlock(svgml_block* block) {
  while (block != nullptr && block->prev != nullptr) block = block->prev;
  return block;
}

inline svgml_block* LastBlock(svgml_block* block) {
  while (block != nullptr && block->next != nullptr) block = block->next;
  return block;
}

// FindBlock(view->current_block, offset), started from the block nearest
// the offset of the current one and the chain's first and last, which the
// view keeps while no block is freed. Every start gives the same block.
inline svgml_block* FindBlockFromNearest(svgml* view, uint32_t offset) {
  svgml_block* current = view->current_block;
  if (view->first_block == nullptr || view->end_blocks_frees != view->freed_blocks) {
    view->first_block = FirstBlock(current);
    view->last_block = current;
    view->end_blocks_frees = view->freed_blocks;
  }
  svgml_block* start = current;
  if (offset < current->start) {
    svgml_block* first = view->first_block;
    if (offset >= first->start && offset - first->start < current->start - offset) start = first;
  } else {
    svgml_block* last = LastBlock(view->last_block);
    view->last_block = last;
    if (last->start <= offset || last->start - offset < offset - current->start) start = last;
  }
  return FindBlock(start, offset);
}

inline svgml_block* FindViewBlock(svgml* view, uint32_t offset) {
  svgml_block* current = view->current_block;
  if (current == nullptr) return nullptr;
  if (offset >= current->start && offset - current->start < current->used) return current;
  return FindBlockFromNearest(view, offset);
}

extern "C" svgelement* get_svgml_elem(svgml* view, uint32_t offset, uint32_t type);
extern "C" svgelement* get_svgml_elem_pointer(svgml* view, uint32_t offset);
extern "C" uint8_t* get_svgml_buffer_block(svgml* view, uint32_t offset, uint32_t* out_remaining);

// get_svgml_buffer_block(view, offset, nullptr) the same way.
inline uint8_t* HeldBufferBlock(svgml* view, uint32_t offset) {
  const svgml_handle_context* h = view->handles;
  if (h != nullptr && h->lock_held != 0 && view->ctx != nullptr && view->record != nullptr &&
      view->current_block != nullptr) {
    svgml_block* block = FindViewBlock(view, offset);
    if (block != nullptr && block->data != nullptr) {
      view->current_block = block;
      return block->data + (offset - block->start);
    }
  }
  return get_svgml_buffer_block(view, offset, nullptr);
}
extern "C" int is_valid_element_type(uint32_t type);

// get_svgml_elem_pointer the same way: a record that lies whole in its
// block is read here at once, every other case goes through the function.
inline svgelement* HeldElementPointer(svgml* view, uint32_t offset) {
  const svgml_handle_context* h = view->handles;
  if (h != nullptr && h->lock_held != 0 && view->ctx != nullptr && view->record != nullptr &&
      view->current_block != nullptr) {
    svgml_block* block = FindViewBlock(view, offset);
    if (block != nullptr && block->data != nullptr) {
      uint32_t remaining = block->start + block->used - offset;
      auto* element = reinterpret_cast<svgelement*>(block->data + (offset - block->start));
      if (remaining >= kSvgmlElemHeaderSize && remaining >= element->own_size) {
        view->current_block = block;
        return element;
      }
    }
  }
  return get_svgml_elem_pointer(view, offset);
}

// get_svgml_elem(view, offset, 0) within a stretch of work that holds the
// engine lock (a parse call): a well-formed record is read here at once,
// leaving the block found as the view's current one as that does; every
// other case goes through get_svgml_elem, which reports it.
inline __attribute__((always_inline)) svgelement* HeldElement(svgml* view, uint32_t offset) {
  const svgml_handle_context* h = view->handles;
  if (h != nullptr && h->lock_held != 0 && view->ctx != nullptr && view->record != nullptr &&
      view->current_block != nullptr && offset >= view->first_offset && view->end_offset >= kSvgmlElemHeaderSize &&
      offset < view->end_offset - kSvgmlElemHeaderSize) {
    svgml_block* block = FindViewBlock(view, offset);
    if (block != nullptr && block->data != nullptr) {
      uint32_t remaining = block->start + block->used - offset;
      auto* element = reinterpret_cast<svgelement*>(block->data + (offset - block->start));
      if (remaining >= kSvgmlElemHeaderSize && remaining >= element->own_size &&
          element->own_size >= kSvgmlElemHeaderSize && element->subtree_size >= element->own_size &&
          view->end_offset - offset >= element->subtree_size &&
          is_valid_element_type(element->type & SVGML_ELEM_TYPE_MASK) != 0) {
        view->current_block = block;
        return element;
      }
    }
  }
  return get_svgml_elem(view, offset, 0);
}

// Registered pointer handles moved by several disjoint moves: each pointer
// follows the move whose old range held its value before any move.
class PointerMoves {
 public:
  explicit PointerMoves(svgml* view);
  void Move(const uint8_t* new_address, const uint8_t* old_address, uint32_t length);

 private:
  svgml_handle_context* handles_;
  uintptr_t original_[kSvgmlPointerHandles];
  uint32_t count_;
};

// Moves the handles of the view that name `from` to `to` (a record that
// moved to another offset).
void MoveElementHandles(svgml* view, uint32_t from, uint32_t to);

// delete_xml_elem_handle(view, handle), then
// create_persistent_xml_elem_handle(view, offset): that takes the entry
// the first freed, so the entry is kept, its generation moved on twice (no
// earlier value of it resolves), and the lists and counters are left as
// the two calls leave them. The two calls are made where they would take
// another way (a fault, the free list empty with a deferred mark pending,
// a record not found at once).
uint32_t RepointHandle(svgml* view, uint32_t handle, uint32_t offset);

// create_xml_elem_handle_to_list(view, offset, list) for a record the
// caller knows lies in `block` (null when it does not know).
uint32_t CreateHandleIn(svgml* view, uint32_t offset, int list, svgml_block* block);

// Data-bound elements: whether a walk over them passes over the element's
// subtree ("symbol" and "mask" elements, elements not displayed), the name
// id an element is bound through (0 for none) and the element's value.
bool SkipsBoundSubtree(const svgelement* element);
uint16_t BoundName(const svgelement* element);
int32_t BoundValue(svgml* view, uint32_t offset);

// Releases the widget listener slots of removed elements.
void DropTroveListeners(svgml* view, uint32_t start, uint32_t end);

// The handles of an attribute group (SVGML_GROUP_IDENTITY..SVGML_GROUP_TEXT)
// in list order; the count, 0 for no such group.
int GroupAttributeHandles(int group, const uint32_t** out_handles);
// The own attribute handles of an element type number (1-49) in list
// order; the count, 0 for no such type.
int TypeOwnAttributeHandles(uint32_t type, const uint32_t** out_handles);
// Whether a complete attribute handle names an attribute of the record
// (get_attr_offset's test, without its log).
bool AttributeExists(svgml* view, const svgelement* element, uint32_t complete);
// Whether AttributeExists holds for every handle GroupAttributeHandles
// lists for the group on the record.
bool GroupAttributesExist(const svgelement* element, int group);

// The widget attribute a widget-specific handle names on a record, or
// null; and the record offset of its styled-mark byte with its bit (0 when
// the handle names no attribute).
const struct pruliwidgetattribute* WidgetAttributeOf(svgml* view, const svgelement* element, uint32_t handle);
uint32_t WidgetMarkOffset(svgml* view, const svgelement* element, uint32_t handle, uint8_t* out_mask);

// Attribute parsing and setting on a record the caller fetched for
// `element` and that nothing has moved since: parse_attribute_value,
// parse_and_set_xml_elem_attribute and set_xml_elem_attribute without
// fetching it again.
int ParseAttributeValueOnRecord(svgml* view, uint32_t element, const svgelement* record, uint32_t attribute,
                                void* output, int output_size, const char* text, int length);
int ParseAndSetOnRecord(svgml* view, uint32_t element, svgelement* record, uint32_t handle, const char* text,
                        int length);
int SetOnRecord(svgml* view, uint32_t element, svgelement* record, uint32_t handle, const void* value, uint32_t size);

// The same for a complete handle that create_attribute_handle returned for
// this record (so known to exist on it): the handle is not completed or
// checked again, and the value's slot is taken from the handle.
int ParseAndSetExisting(svgml* view, uint32_t element, svgelement* record, uint32_t complete, const char* text,
                        int length);
int SetOnRecordExisting(svgml* view, uint32_t element, svgelement* record, uint32_t complete, const void* value,
                        uint32_t size);
// Whether ParseAndSetExisting comes, for values of this complete handle,
// to the value parser and SetOnRecordExisting alone (a kind of fixed size
// stored in place, no attribute of its own steps); ParseAndStore takes
// those two steps for such a handle.
bool ParsesToStore(uint32_t complete);

// create_temporary_handle_stack and delete_temporary_handle_stack for the
// handle context itself (a view's), without looking it up in the context.
uint32_t OpenHandleScope(svgml_handle_context* h);
int CloseHandleScope(svgml_handle_context* h, uint32_t mark);

// The deferred scope's states (svgml_handle_context::deferred_scope).
constexpr uint32_t kDeferredScopePending = 1;
constexpr uint32_t kDeferredScopeTaken = 2;

// An entry in use or a scope's mark given back: the counters' part of it.
inline void CountFreedEntry(svgml_handle_context* h) {
  h->used--;
  h->user_available++;
  // Half the entries free again ends a shortage: the next one is reported.
  if (h->exhausted != 0 && static_cast<uint32_t>(h->used) * 2 <= h->entry_count) h->exhausted = 0;
}

// CloseDeferredHandleScope of a scope whose mark took its entry.
int CloseTakenDeferredHandleScope(svgml_handle_context* h);

// OpenHandleScope whose mark takes its entry only when the scope's work
// needs the lists as an opened scope leaves them: when a temporary handle
// is made, another scope opened or closed, the lists printed, or the free
// entries run out. Until then the mark counts in the use, the peak and the
// user's share as an entry, and the free list keeps one entry for it. One
// such scope is open at a time; another opened inside is an ordinary one.
// Closed by CloseDeferredHandleScope. Inline: a parse opens one for every
// start and end tag.
inline uint32_t OpenDeferredHandleScope(svgml_handle_context* h) {
  if (h == nullptr || h->deferred_scope != 0 || h->entries[SVGML_LIST_FREE].next == 0) return OpenHandleScope(h);
  // Counted as the mark's entry is when it leaves the free list.
  h->used++;
  if (h->used > h->peak) h->peak = h->used;
  h->user_available--;
  h->deferred_scope = kDeferredScopePending;
  return SVGML_DEFERRED_SCOPE_MARK;
}

inline int CloseDeferredHandleScope(svgml_handle_context* h, uint32_t mark) {
  if (h == nullptr || mark != SVGML_DEFERRED_SCOPE_MARK) return CloseHandleScope(h, mark);
  if (h->deferred_scope != kDeferredScopePending) return CloseTakenDeferredHandleScope(h);
  // Nothing was put on the temporary list in the scope: its mark is freed
  // as CloseHandleScope frees it.
  h->deferred_scope = 0;
  CountFreedEntry(h);
  return 0;
}

// A temporary handle scope opened and closed with nothing made or freed in
// it: its effects on the handle context (the entry that holds the mark,
// the peak use, the end of a shortage) without walking the lists; 0, or 22
// when the scope cannot be opened (reported as create_temporary_handle_stack
// reports it).
int PassEmptyHandleScope(gluecontext* ctx);
// PassEmptyHandleScope `count` times.
int PassEmptyHandleScopes(gluecontext* ctx, uint32_t count);
// Whether PassEmptyHandleScope takes its plain steps now, which report
// nothing and leave it taking them while no handle is made or freed.
bool IsPlainScopePass(gluecontext* ctx);
int ParseAndStore(svgml* view, uint32_t element, svgelement* record, uint32_t complete, const char* text, int length);
// The datatype of values of this complete handle that ParseAndStore sends
// from the value parser straight to their slot (a kind of fixed size only
// stored), or null when it takes the setter's steps for them.
const svgml_datatype* DirectStoreType(uint32_t complete);
// finalize_svgml; `out_defs_or_steps` (when given) tells whether the walk
// met a `defs` element or took a step on an element, and is set (true)
// whenever it is not known.
int FinalizeViewElements(svgml* view, int mode, bool* out_defs_or_steps);
// The datatype of values of this complete handle that go from the value
// parser straight to their slot while a parse reads them: DirectStoreType
// of those that ParsesToStore, and of transforms (their parts are lengths
// and fixed values, which add and move nothing, and while parsing the
// setter only stores them); null for the others.
const svgml_datatype* DirectParseType(uint32_t complete);
// ParseAndStore for a handle whose DirectStoreType is `type`.
int StoreDirect(svgml* view, uint32_t element, svgelement* record, uint32_t complete, const svgml_datatype* type,
                const char* text, int length);

// alloc_xml_elem_to_svgml_buffer where `fresh` holds `fresh_size` bytes of
// a record of the same element type as reset_xml_elem leaves it: those are
// copied in place of a reset (the header is the new record's). Without
// them, or when the size is not the type's, the record is reset. The
// handle returned is a persistent one.
uint32_t AllocFresh(svgml* view, uint32_t offset, uint32_t parent, uint32_t type, const uint8_t* fresh,
                    uint32_t fresh_size);

// insert_svgml_block's steps, with the child-position check before them,
// for `size` bytes of a record added at the end of the elements under
// `parent` (an offset; SVGML_NO_OFFSET for the top level) when the engine
// lock is held, the parent is open and read without a fault, and the last
// block has room at its end: the bytes are added there and the parent's
// block is left the current one, as those steps leave them; the bytes are
// zeroed as they do when `zero` is set (else the caller writes all of them
// or zeroes them). Their place, or null with nothing done when one of those
// does not hold: the caller takes the general steps then, which find and
// report what stands in the way. `out_block`, when given, is set to the
// block that took the bytes (the last one). `parent_hint`, when given, is a
// block of the view to look for the parent from (its handle's).
inline __attribute__((always_inline)) uint8_t* AppendAtEnd(svgml* view, uint32_t parent, uint32_t size, bool zero,
                                                           svgml_block** out_block = nullptr,
                                                           svgml_block* parent_hint = nullptr) {
  const svgml_handle_context* h = view->handles;
  if (h == nullptr || h->lock_held == 0 || view->current_block == nullptr || size == 0 || (size & 3) != 0 ||
      size > kSvgmlBlockSize || view->end_offset < view->first_offset ||
      (view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) != 0 || (view->load_flags & SVGML_LOAD_SINGLE_BLOCK) != 0) {
    return nullptr;
  }
  uint32_t offset = view->end_offset;
  // The child-position check reads the parent as HeldElementPointer does,
  // which leaves its block the current one.
  svgml_block* parent_block = nullptr;
  if (IsDefined(parent)) {
    parent_block = FindBlock(parent_hint != nullptr ? parent_hint : view->current_block, parent);
    if (parent_block == nullptr || parent_block->data == nullptr) return nullptr;
    uint32_t remaining = parent_block->start + parent_block->used - parent;
    const auto* container = reinterpret_cast<const svgelement*>(parent_block->data + (parent - parent_block->start));
    if (remaining < kSvgmlElemHeaderSize || remaining < container->own_size || IsClosed(container) ||
        offset < parent + container->own_size) {
      return nullptr;
    }
  }
  // Records are mostly added while the last block is the current one.
  svgml_block* block = view->current_block->next == nullptr
                           ? view->current_block
                           : LastBlock(parent_block != nullptr && parent_block->start > view->current_block->start
                                           ? parent_block
                                           : view->current_block);
  if (block->capacity - block->used < size || offset - block->start != block->used) return nullptr;
  if (parent_block != nullptr) view->current_block = parent_block;
  uint8_t* placed = block->data + block->used;
  if (zero) SetBytes(placed, 0, static_cast<int>(size));
  if (out_block != nullptr) *out_block = block;
  block->used += size;
  view->state_flags |= SVGML_STATE_CHANGED;
  // adjust_svgml_for_block_shift for bytes added at the end: the open
  // parent's subtree grows when it closes.
  view->end_offset += size;
  svgml_record* record = view->record;
  if (IsDefined(record->style_chain_head) && record->style_chain_head >= offset) record->style_chain_head += size;
  return placed;
}

// create_svgml_buffer; its data bytes are left as the allocator gives them
// unless `zero` is set, for a caller that writes every byte it uses.
svgml_block* CreateBlock(svgml* view, uint32_t capacity, bool zero);

// The record offset of a complete handle known to exist on the record,
// with its datatype bits; SVGML_NO_ATTR_OFFSET when it lies past the
// record.
uint32_t ExistingAttrOffset(const svgelement* element, uint32_t complete, uint32_t* out_datatype);

}  // namespace svgml_detail

// Reports and returns the code (the document model's internal errors).
#define SVGML_FAIL(code) fatal_error(__FILE__, __LINE__, 0, 0, 0, (code))
#define SVGML_FAIL_MSG(code, message) fatal_error(__FILE__, __LINE__, (message), 0, 0, (code))
