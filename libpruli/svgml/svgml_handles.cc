// Element handles of the views of one engine context.
#include "svgml/svgml_handles.h"

#include "glue/glue.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

// Entry counts must leave the 16-bit index and the 16-bit signed counters
// room.
constexpr int32_t kMaxHandles = 0x7FFF - SVGML_FIRST_HANDLE_ENTRY;
// Entries held back from handles made by users. With a capacity of 100 the user budget starts at
// 95, so a user request is refused once 95 entries are taken while the engine can still take the
// last 5.
constexpr int32_t kReservedForEngine = 5;
constexpr int kIndentation = 2;

svgml_handle_context* ContextOf(gluecontext* ctx) {
  return static_cast<svgml_handle_context*>(glueGetHandleContext(ctx));
}

// A handle value holds the entry index in its low 16 bits and the low 14 bits of the generation
// above them; the top two bits stay zero. Index 4 with generation 1 gives 0x00010004. As
// handed-out indexes start after the list heads, a valid value is never 0, which leaves 0 free to
// mean no handle.
uint32_t ValueOf(const svgml_handle_context* h, uint16_t index) {
  return index | (static_cast<uint32_t>(h->entries[index].generation & 0x3FFF) << 16);
}

// The entry index a handle value names, 0 (the empty entry) when the value
// is stale, forged or out of range.
inline __attribute__((always_inline)) uint16_t Resolve(const svgml_handle_context* h, uint32_t value) {
  if (h == nullptr || (value & 0xC0000000u) != 0) return SVGML_HANDLE_EMPTY;
  uint32_t index = value & 0xFFFF;
  // Entries below the first handle entry are the empty entry and the list heads, which no handle
  // may name.
  if (index < SVGML_FIRST_HANDLE_ENTRY || index >= h->entry_count) return SVGML_HANDLE_EMPTY;
  // Each reuse of an entry raises its generation, so a value from an earlier use no longer
  // matches. The comparison is modulo 16384. Callers may index the table with the 0 returned here:
  // entry 0 has no owner, no flags and no offset.
  if (((value >> 16) & 0x3FFF) != (h->entries[index].generation & 0x3FFFu)) return SVGML_HANDLE_EMPTY;
  return static_cast<uint16_t>(index);
}

// Leaves the links and the generation alone. A list walk can still go on from a cleared entry, and
// the old handle values stay stale.
void ClearEntry(svgml_handle_entry* e) {
  e->owner = nullptr;
  e->block = nullptr;
  e->offset = SVGML_NO_OFFSET;
  e->flags = 0;
}

void CountFreed(svgml_handle_context* h) { CountFreedEntry(h); }

inline __attribute__((always_inline)) bool Unlink(svgml_handle_context* h, uint16_t index) {
  svgml_handle_entry* e = &h->entries[index];
  // Both neighbours must point back at the entry before anything is written, so a broken list is
  // left exactly as it was. A next of 0 marks the end of the list. The entry keeps its own old
  // links, so PushFront has to follow.
  if (e->prev >= h->entry_count || h->entries[e->prev].next != index) return false;
  if (e->next != 0 && (e->next >= h->entry_count || h->entries[e->next].prev != index)) return false;
  h->entries[e->prev].next = e->next;
  if (e->next != 0) h->entries[e->next].prev = e->prev;
  return true;
}

// A list's number is also the index of its head entry, so the first member has the list number as
// its prev. Backward walks end on that number. The entry must be out of its old list before this
// is called.
inline __attribute__((always_inline)) void PushFront(svgml_handle_context* h, int list, uint16_t index) {
  svgml_handle_entry* head = &h->entries[list];
  svgml_handle_entry* e = &h->entries[index];
  e->next = head->next;
  e->prev = static_cast<uint16_t>(list);
  if (head->next != 0) h->entries[head->next].prev = index;
  head->next = index;
}

constexpr uint32_t kDeferredPending = kDeferredScopePending;
constexpr uint32_t kDeferredTaken = kDeferredScopeTaken;

// A pending deferred mark takes its entry: the free list's first, put at
// the front of the temporary list, where it would be had it been put there
// when its scope opened (nothing has been put there since: that takes the
// mark first). It was counted at the opening. False for a broken list.
bool TakeDeferredMark(svgml_handle_context* h) {
  if (h == nullptr || h->deferred_scope != kDeferredPending) return true;
  uint16_t index = h->entries[SVGML_LIST_FREE].next;
  if (index == 0 || !Unlink(h, index)) {
    // The scope stays pending after this failure, so the next call tries again and fails in the
    // same way while the list is broken.
    SVGML_FAIL_MSG(kPruliInvalid, "Broken element handle list");
    return false;
  }
  PushFront(h, SVGML_LIST_TEMPORARY, index);
  svgml_handle_entry* e = &h->entries[index];
  // The generation goes up as in MoveToList, so the mark's value differs from the last handle
  // value of this entry. The use counters are left alone here.
  e->generation++;
  ClearEntry(e);
  e->flags = SVGML_HANDLE_MARK;
  // Kept in the context because the value did not exist when the scope was opened;
  // CloseTakenDeferredHandleScope finds the mark through it.
  h->deferred_mark = ValueOf(h, index);
  h->deferred_scope = kDeferredTaken;
  return true;
}

// Moves an entry to the front of a list, keeping the counters.
inline __attribute__((always_inline)) int MoveToList(svgml_handle_context* h, uint16_t index, int list, svgml* view) {
  if (!Unlink(h, index)) return SVGML_FAIL_MSG(kPruliInvalid, "Broken element handle list");
  PushFront(h, list, index);
  svgml_handle_entry* e = &h->entries[index];
  // The old handle value goes stale with every move, also from temporary to persistent, so a
  // caller that keeps the entry must hand out a new ValueOf.
  e->generation++;
  if (list == SVGML_LIST_FREE) {
    // A mark carries no in-use flag but was counted when its scope opened, so either flag means
    // that there is something to count back.
    if ((e->flags & (SVGML_HANDLE_IN_USE | SVGML_HANDLE_MARK)) != 0) CountFreed(h);
    ClearEntry(e);
    return 0;
  }
  // An entry that is already in use, as in a promotion, was counted when it left the free list and
  // must not be counted again. The user budget shrinks for engine handles too, which is what keeps
  // the reserve intact.
  if ((e->flags & (SVGML_HANDLE_IN_USE | SVGML_HANDLE_MARK)) == 0) {
    h->used++;
    if (h->used > h->peak) h->peak = h->used;
    h->user_available--;
  }
  e->owner = view;
  // The flags are added to, not replaced, so a handle made by a user is still marked as such after
  // a promotion.
  e->flags |= SVGML_HANDLE_IN_USE;
  if (list == SVGML_LIST_PERSISTENT) e->flags |= SVGML_HANDLE_PERSISTENT;
  return 0;
}

// A request refused for want of a free entry. The usage line, the lists
// and the report come at the first refusal of a shortage only: a document
// that runs out once usually runs out for every element after, and the
// lists alone are as long as the capacity. Later refusals are counted until
// half the entries are free again.
void ReportExhausted(gluecontext* ctx) {
  svgml_handle_context* h = ContextOf(ctx);
  // The first refusal finds the count at 0 and reports; later ones only raise it. Without a
  // context there is no count to test, so the report is made each time.
  if (h != nullptr && h->exhausted++ != 0) return;
  print_xml_elem_handles_usage(ctx, nullptr);
  print_xml_elem_handles(ctx);
  char message[96];
  pruli_snprintf(message, sizeof(message), "Out of element handles (element handle capacity %d)",
                 h != nullptr ? static_cast<int>(h->entry_count) - SVGML_FIRST_HANDLE_ENTRY : 0);
  SVGML_FAIL_MSG(kPruliNoMemory, message);
}

// The entry a valid handle of this view names, or null (reported).
inline __attribute__((always_inline)) svgml_handle_entry* OwnEntry(svgml* view, uint32_t handle) {
  if (!IsView(view) || view->handles == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  uint16_t index = Resolve(view->handles, handle);
  svgml_handle_entry* e = &view->handles->entries[index];
  // A scope mark fails this test as well, since it has no in-use flag and no owner. It can
  // therefore not be deleted or promoted through the calls that take an element handle.
  if (index == SVGML_HANDLE_EMPTY || (e->flags & SVGML_HANDLE_IN_USE) == 0 || e->owner != view) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid element handle");
    return nullptr;
  }
  return e;
}

// Frees one entry of a list walk (bulk freeing).
void FreeInPlace(svgml_handle_context* h, svgml_handle_entry* e) {
  // The links are not touched: the caller walks on through them and then moves the whole run with
  // SpliceToFree.
  e->generation++;
  if ((e->flags & (SVGML_HANDLE_IN_USE | SVGML_HANDLE_MARK)) != 0) CountFreed(h);
  ClearEntry(e);
}

// Moves the run of the temporary list from its first member through `last`
// to the front of the free list.
void SpliceToFree(svgml_handle_context* h, uint16_t last) {
  // Relinks the run at its two ends, whatever its length. With the temporary list 9, 7, 5 and the
  // free list 12, a call with last 7 leaves 5 as temporary and makes the free list 9, 7, 12. The
  // temporary list must not be empty, last must be in it, and the run's entries must have been
  // cleared before.
  svgml_handle_entry* temporary = &h->entries[SVGML_LIST_TEMPORARY];
  svgml_handle_entry* free_head = &h->entries[SVGML_LIST_FREE];
  uint16_t first = temporary->next;
  uint16_t successor = h->entries[last].next;
  temporary->next = successor;
  if (successor != 0) h->entries[successor].prev = SVGML_LIST_TEMPORARY;
  h->entries[last].next = free_head->next;
  if (free_head->next != 0) h->entries[free_head->next].prev = last;
  h->entries[first].prev = SVGML_LIST_FREE;
  free_head->next = first;
}

// The printed name of a handle's element: its id or <tag>, then its
// parent's id.
void ElementName(svgml_handle_entry* e, char* out, int size) {
  if ((e->flags & SVGML_HANDLE_MARK) != 0) {
    pruli_strlcpy(out, "handle stack head", size);
    return;
  }
  svgml* view = e->owner;
  // An entry with no block, or whose record header would reach past the used part of its block, is
  // printed as a dash, so the listing reads no memory outside the block.
  if (view == nullptr || e->block == nullptr || e->block->data == nullptr || e->offset < e->block->start ||
      e->offset + kSvgmlElemHeaderSize > e->block->start + e->block->used) {
    pruli_strlcpy(out, "-", size);
    return;
  }
  // Offsets count through the whole view while a block holds a part of it, so the block's start is
  // taken off first. An offset of 1040 in a block starting at 1000 lies 40 bytes into its data.
  auto* element = reinterpret_cast<svgelement*>(e->block->data + (e->offset - e->block->start));
  char name[80];
  uint32_t type = TagType(element);
  if ((type & SVGML_CLASS_IDENTITY) != 0 && element->id != 0) {
    pruli_strlcpy(name, get_name_buffer_string(&view->record->names, element->id), sizeof(name));
  } else {
    const char* tag = xml_elem_tag_type_to_tag_name(type);
    pruli_strlcpy(name, "<", sizeof(name));
    pruli_strlcat(name, tag != nullptr ? tag : "?", sizeof(name));
    pruli_strlcat(name, ">", sizeof(name));
  }
  const char* parent = "-";
  // The parent may lie in another block than the element, so it is looked up starting from the
  // element's own. A parent without an id is printed as a dash.
  svgml_block* block = IsDefined(element->parent) ? FindBlock(e->block, element->parent) : nullptr;
  if (block != nullptr) {
    auto* owner = reinterpret_cast<svgelement*>(block->data + (element->parent - block->start));
    if ((TagType(owner) & SVGML_CLASS_IDENTITY) != 0 && owner->id != 0) {
      parent = get_name_buffer_string(&view->record->names, owner->id);
    }
  }
  out[0] = '\0';
  pruli_strlcat(out, name, size);
  pruli_strlcat(out, " / ", size);
  pruli_strlcat(out, parent, size);
}

const char* Location(svgml_handle_entry* e) {
  // Gives an empty text instead of null, as the caller measures the result and prints it; scope
  // marks, which have no owner, end up here.
  if (e->owner == nullptr || e->owner->record == nullptr) return "";
  return e->owner->record->path;
}

// The id or class text of an element: the empty text for a type without
// the identity group; none (reported) for a missing element.
const char* IdentityName(svgml* view, uint32_t handle, bool class_name) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  if ((TagType(element) & SVGML_CLASS_IDENTITY) == 0) return "";
  return get_svgml_name(view, class_name ? element->class_name : element->id);
}

uint32_t MakeUserHandle(svgml* view, uint32_t offset, int list) {
  if (!IsView(view) || view->handles == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  // This budget can run out while free entries remain for the engine. The test has to come before
  // the creation, because the creation itself takes from the budget without looking at it.
  if (view->handles->user_available <= 0) {
    ReportExhausted(view->ctx);
    return 0;
  }
  uint32_t handle = create_xml_elem_handle_to_list(view, offset, list);
  // The entry is found from the low 16 bits without Resolve, since the value was made just above
  // and cannot be stale yet.
  if (handle != 0) view->handles->entries[handle & 0xFFFF].flags |= SVGML_HANDLE_BY_USER;
  return handle;
}

}  // namespace

namespace svgml_detail {

// Remembers where the registered pointers point before anything moves. Build it before the first
// move and use it for the whole series: a pointer registered later is not followed.
PointerMoves::PointerMoves(svgml* view) : handles_(view != nullptr ? view->handles : nullptr), count_(0) {
  if (handles_ == nullptr) return;
  count_ = handles_->pointer_count;
  for (uint32_t i = 0; i < count_; i++) original_[i] = reinterpret_cast<uintptr_t>(*handles_->pointers[i]);
}

void PointerMoves::Move(const uint8_t* new_address, const uint8_t* old_address, uint32_t length) {
  uintptr_t old_start = reinterpret_cast<uintptr_t>(old_address);
  for (uint32_t i = 0; i < count_; i++) {
    // Compares with the remembered address, not the present one, so a pointer already moved by one
    // call is not caught again by a later call whose old range covers its new place. A pointer to
    // 1010 in a block moved from 1000 to 3000 becomes 3010.
    if (original_[i] >= old_start && original_[i] < old_start + length) {
      *handles_->pointers[i] = const_cast<uint8_t*>(new_address) + (original_[i] - old_start);
    }
  }
}

void MoveElementHandles(svgml* view, uint32_t from, uint32_t to) {
  svgml_handle_context* h = view->handles;
  if (h == nullptr) return;
  for (int list = SVGML_LIST_TEMPORARY; list <= SVGML_LIST_PERSISTENT; list++) {
    for (uint16_t i = h->entries[list].next; i != 0; i = h->entries[i].next) {
      svgml_handle_entry* e = &h->entries[i];
      // Several handles may name the same record, so the walk goes on after a match. Scope marks
      // have no owner and are passed over.
      if (e->owner == view && e->offset == from) {
        e->offset = to;
        e->block = FindBlock(e->block != nullptr ? e->block : view->current_block, to);
      }
    }
  }
}

// Gives a handle a new element as if it were deleted and a persistent one created, but keeps the
// same entry when the checks hold. The old value goes stale in both cases, so the caller must
// store the result.
uint32_t RepointHandle(svgml* view, uint32_t handle, uint32_t offset) {
  svgml_handle_context* h = IsView(view) ? view->handles : nullptr;
  if (h != nullptr && h->lock_held != 0 && view->current_block != nullptr && offset != SVGML_NO_OFFSET &&
      // A pending deferred mark takes the freed entry when no other is free.
      (h->deferred_scope != kDeferredPending || h->entries[SVGML_LIST_FREE].next != 0)) {
    uint16_t index = Resolve(h, handle);
    svgml_handle_entry* e = &h->entries[index];
    svgml_block* found = nullptr;
    if (index != SVGML_HANDLE_EMPTY && (e->flags & SVGML_HANDLE_IN_USE) != 0 && e->owner == view) {
      found = FindViewBlock(view, offset);
    }
    // The entry's links are checked as freeing it checks them.
    if (found != nullptr && found->data != nullptr && e->prev < h->entry_count && h->entries[e->prev].next == index &&
        (e->next == 0 || (e->next < h->entry_count && h->entries[e->next].prev == index))) {
      // An entry that is already persistent keeps its place in the list; a temporary one moves
      // over, so that closing a scope no longer frees it.
      if (e->prev != SVGML_LIST_PERSISTENT) {
        Unlink(h, index);
        PushFront(h, SVGML_LIST_PERSISTENT, index);
      }
      // Deleting and creating would raise the generation once each, so generation 7 becomes 9
      // here. The use counters stay as they are, because one entry is given back and one taken.
      e->generation = static_cast<uint16_t>(e->generation + 2);
      // Freed for a moment: the end of a shortage as CountFreed sees it.
      if (h->exhausted != 0 && static_cast<uint32_t>(h->used - 1) * 2 <= h->entry_count) h->exhausted = 0;
      // The flags are replaced as a whole, which also drops the by-user mark, just as a newly
      // created engine handle has none.
      e->flags = SVGML_HANDLE_IN_USE | SVGML_HANDLE_PERSISTENT;
      e->offset = offset;
      e->block = found;
      return ValueOf(h, index);
    }
  }
  // The long way, which makes its own checks and reports. A failed delete does not stop the new
  // handle from being made.
  delete_xml_elem_handle(view, handle);
  return create_persistent_xml_elem_handle(view, offset);
}

uint32_t CreateHandleIn(svgml* view, uint32_t offset, int list, svgml_block* block) {
  svgml_handle_context* h = IsView(view) ? view->handles : nullptr;
  // The block create_xml_elem_handle_to_list would find first: the current
  // one, holding the record.
  if (h == nullptr || block == nullptr || block != view->current_block || h->lock_held == 0 || block->data == nullptr ||
      offset < block->start || offset - block->start >= block->used || h->deferred_scope == kDeferredPending ||
      (list != SVGML_LIST_TEMPORARY && list != SVGML_LIST_PERSISTENT)) {
    // A missing condition is not an error here: the general call repeats the checks, searches for
    // the block and deals with a pending deferred mark.
    return create_xml_elem_handle_to_list(view, offset, list);
  }
  uint16_t index = h->entries[SVGML_LIST_FREE].next;
  // Left to the general call, so that running out of entries is reported in one place.
  if (index == 0) return create_xml_elem_handle_to_list(view, offset, list);
  if (MoveToList(h, index, list, view) != 0) return 0;
  svgml_handle_entry* e = &h->entries[index];
  e->offset = offset;
  e->block = block;
  return ValueOf(h, index);
}

// Whether passing an empty scope takes the plain steps: the mark would
// take the free list's first entry, which goes back to the front of that
// list when the scope closes, so that the lists end as they were. An entry
// that is not a plain free one takes the full steps.
static bool PlainPass(const svgml_handle_context* h) {
  // Reads without changing anything. Index 0 means that the free list is empty, and then a scope
  // cannot be opened at all.
  uint16_t index = h != nullptr ? h->entries[SVGML_LIST_FREE].next : 0;
  if (index == 0 || index >= h->entry_count) return false;
  const svgml_handle_entry* e = &h->entries[index];
  return e->flags == 0 && e->prev == SVGML_LIST_FREE &&
         (e->next == 0 || (e->next < h->entry_count && h->entries[e->next].prev == index));
}

bool IsPlainScopePass(gluecontext* ctx) {
  svgml_handle_context* h = ContextOf(ctx);
  // A pending mark has a claim on the first free entry, so it must take that entry before the list
  // is judged.
  return TakeDeferredMark(h) && PlainPass(h);
}

int PassEmptyHandleScopes(gluecontext* ctx, uint32_t count) {
  svgml_handle_context* h = ContextOf(ctx);
  if (!TakeDeferredMark(h)) return kPruliInvalid;
  // A pass that is not plain is made by really opening and closing a scope, after which the next
  // round tests again. As soon as a round is plain, it settles the remaining count and returns.
  for (; count > 0; count--) {
    if (PlainPass(h)) {
      // The plain steps leave it plain: the rest of the passes at once.
      uint16_t index = h->entries[SVGML_LIST_FREE].next;
      // Opening and closing a scope each raise the generation of the entry used for the mark,
      // hence two per pass: three passes take it from 10 to 16.
      h->entries[index].generation = static_cast<uint16_t>(h->entries[index].generation + 2 * count);
      // An open scope uses one entry for its mark, so the peak must show one more than is in use
      // now, although nothing is taken.
      int16_t with_mark = static_cast<int16_t>(h->used + 1);
      if (with_mark > h->peak) h->peak = with_mark;
      // Half of the entries being free ends a shortage, so the next refusal is reported in full
      // again. With 104 entries in the table that is reached at 52 in use.
      if (h->exhausted != 0 && static_cast<uint32_t>(h->used) * 2 <= h->entry_count) h->exhausted = 0;
      return 0;
    }
    uint32_t mark = create_temporary_handle_stack(ctx);
    if (mark == SVGML_NO_SCOPE_MARK) return kPruliInvalid;
    if (delete_temporary_handle_stack(ctx, mark) != 0) return kPruliInvalid;
  }
  return 0;
}

int PassEmptyHandleScope(gluecontext* ctx) { return PassEmptyHandleScopes(ctx, 1); }

}  // namespace svgml_detail

uint32_t svgml_detail::OpenHandleScope(svgml_handle_context* h) {
  if (h == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_NO_SCOPE_MARK;
  }
  // An outer deferred scope must have its mark in the list before this one goes in front of it;
  // otherwise the two marks would lie in the wrong order and could not be closed from the inside
  // out.
  if (!TakeDeferredMark(h)) return SVGML_NO_SCOPE_MARK;
  uint16_t index = h->entries[SVGML_LIST_FREE].next;
  if (index == 0) {
    ReportExhausted(h->ctx);
    return SVGML_NO_SCOPE_MARK;
  }
  // The mark is counted as a used entry like a handle, but it belongs to no view, so deleting the
  // handles of a view leaves it in place.
  if (MoveToList(h, index, SVGML_LIST_TEMPORARY, nullptr) != 0) return SVGML_NO_SCOPE_MARK;
  svgml_handle_entry* e = &h->entries[index];
  // Clearing removes the in-use flag that MoveToList has just set, and the mark flag takes its
  // place. Element lookups then find no offset behind the value.
  ClearEntry(e);
  e->flags = SVGML_HANDLE_MARK;
  return ValueOf(h, index);
}

int svgml_detail::CloseHandleScope(svgml_handle_context* h, uint32_t mark) {
  if (h == nullptr) return kPruliInvalidPost;
  // A deferred scope opened after this one is still open.
  if (!TakeDeferredMark(h)) return kPruliInvalid;
  uint16_t index = Resolve(h, mark);
  svgml_handle_entry* e = &h->entries[index];
  // The value must still name a live mark. A scope that was already closed fails in Resolve
  // because its generation has moved on.
  if (index == SVGML_HANDLE_EMPTY || (e->flags & SVGML_HANDLE_MARK) == 0 || e->prev >= h->entry_count) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Invalid handle scope");
  }
  // The handles made after the mark lie between it and the list's head;
  // another mark there is an inner scope still open.
  uint32_t steps = 0;
  uint16_t i = e->prev;
  // New entries go to the front, so walking back from the mark meets what was made after it. The
  // whole way is checked before anything is freed, and a failed close changes none of it. The step
  // count ends the walk on a list that runs in a circle.
  while (i != SVGML_LIST_TEMPORARY) {
    if (i == 0 || i >= h->entry_count || ++steps > h->entry_count) {
      return SVGML_FAIL_MSG(kPruliInvalid, "Broken element handle list");
    }
    if ((h->entries[i].flags & SVGML_HANDLE_MARK) != 0) {
      return SVGML_FAIL_MSG(kPruliInvalid, "Handle scopes closed out of order");
    }
    i = h->entries[i].prev;
  }
  // With the list 9, 8, 7, 6 and the mark at 7, this frees 7, 8 and 9 and leaves 6 to the outer
  // scope. Persistent handles made or promoted inside the scope are in the other list and survive.
  for (i = index; i != SVGML_LIST_TEMPORARY; i = h->entries[i].prev) FreeInPlace(h, &h->entries[i]);
  SpliceToFree(h, index);
  return 0;
}

int svgml_detail::CloseTakenDeferredHandleScope(svgml_handle_context* h) {
  if (h->deferred_scope != kDeferredTaken) return SVGML_FAIL_MSG(kPruliInvalid, "Invalid handle scope");
  uint32_t taken = h->deferred_mark;
  // Cleared before the close, so the context holds no deferred scope any more even if the close
  // fails.
  h->deferred_scope = 0;
  h->deferred_mark = 0;
  return CloseHandleScope(h, taken);
}

extern "C" {

// Makes the table and its free list but does not install it in the engine context; the caller does
// that. The capacity is fixed here, as nothing in the table grows later.
svgml_handle_context* create_handle_context(gluecontext* ctx) {
  int32_t count = glueGetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY);
  if (count <= 0 || count > kMaxHandles) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid element handle capacity");
    return nullptr;
  }
  uint32_t entries = static_cast<uint32_t>(count) + SVGML_FIRST_HANDLE_ENTRY;
  // The context struct already contains one entry, so one less is added. A capacity of 100 makes
  // 104 entries, of which 4 to 103 can be handed out.
  uint32_t size = static_cast<uint32_t>(sizeof(svgml_handle_context)) + (entries - 1) * sizeof(svgml_handle_entry);
  auto* h = static_cast<svgml_handle_context*>(glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(size)));
  if (h == nullptr) {
    SVGML_FAIL(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(h, 0, static_cast<int>(size));
  h->ctx = ctx;
  // A capacity of 5 or less leaves no budget above zero, and then requests made for users are
  // refused from the start.
  h->user_available = count - kReservedForEngine;
  h->entry_count = entries;
  // Zero is a real offset value, so the zeroed memory is not enough. The heads and entry 0 are set
  // too, which lets lookups that end on entry 0 read no offset from it.
  for (uint32_t i = 0; i < entries; i++) h->entries[i].offset = SVGML_NO_OFFSET;
  // The free list runs 1 -> 4 -> 5 -> ... -> n + 3.
  h->entries[SVGML_LIST_FREE].next = SVGML_FIRST_HANDLE_ENTRY;
  for (uint32_t i = SVGML_FIRST_HANDLE_ENTRY; i < entries; i++) {
    h->entries[i].prev =
        static_cast<uint16_t>(i == SVGML_FIRST_HANDLE_ENTRY ? static_cast<uint32_t>(SVGML_LIST_FREE) : i - 1);
    h->entries[i].next = static_cast<uint16_t>(i + 1 < entries ? i + 1 : 0);
  }
  return h;
}

int delete_handle_context(svgml_handle_context* handles) {
  if (handles == nullptr) return SVGML_FAIL(kPruliInvalid);
  gluecontext* ctx = handles->ctx;
  // A pending mark is already counted in used but is in no list yet; taking it lets the listing
  // below show what the count refers to.
  TakeDeferredMark(handles);
  // Leftover handles are printed and the context is freed all the same. A view keeps its own
  // pointer to the context, which is not cleared here, so views have to go first.
  if (handles->used != 0) {
    print_xml_elem_handles_usage(ctx, nullptr);
    print_handles_from_list_head(handles, SVGML_LIST_TEMPORARY);
    print_handles_from_list_head(handles, SVGML_LIST_PERSISTENT);
  }
  // Another context may have been installed meanwhile; that one must stay.
  if (glueGetHandleContext(ctx) == handles) glueSetHandleContext(ctx, nullptr);
  glueFreeMemory(ctx, handles);
  return 0;
}

int initialize_svgml_handle_context(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_handle_context* h = ContextOf(view->ctx);
  if (h == nullptr) return SVGML_FAIL_MSG(kPruliInvalid, "No element handle context");
  view->handles = h;
  // Zero is passed over, both in a new context and should the counter wrap round, so a view handle
  // is never 0.
  uint32_t handle = h->view_counter != 0 ? h->view_counter : 1;
  h->view_counter = handle + 1;
  view->record->view_handle = handle;
  return 0;
}

uint32_t create_temporary_handle_stack(gluecontext* ctx) { return svgml_detail::OpenHandleScope(ContextOf(ctx)); }

int delete_temporary_handle_stack(gluecontext* ctx, uint32_t mark) {
  return svgml_detail::CloseHandleScope(ContextOf(ctx), mark);
}

int delete_temporary_handles(gluecontext* ctx) {
  svgml_handle_context* h = ContextOf(ctx);
  if (h == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (!TakeDeferredMark(h)) return kPruliInvalid;
  uint16_t last = 0;
  // Looks at the whole list before freeing anything, so an open scope leaves it untouched. It also
  // finds the last entry, which SpliceToFree needs. The list is shared by the views of the
  // context, so their temporary handles go together.
  for (uint16_t i = h->entries[SVGML_LIST_TEMPORARY].next; i != 0; i = h->entries[i].next) {
    if ((h->entries[i].flags & SVGML_HANDLE_MARK) != 0) {
      return SVGML_FAIL_MSG(kPruliInvalid, "Handle scope still open");
    }
    last = i;
  }
  if (last == 0) return 0;
  for (uint16_t i = h->entries[SVGML_LIST_TEMPORARY].next; i != 0; i = h->entries[i].next) {
    // Freed entries keep their links, so the loop can read next from them and the run is still in
    // one piece for the splice.
    FreeInPlace(h, &h->entries[i]);
  }
  SpliceToFree(h, last);
  return 0;
}

uint32_t create_xml_elem_handle_to_list(svgml* view, uint32_t offset, int list) {
  if (!IsView(view) || view->handles == nullptr || (list != SVGML_LIST_TEMPORARY && list != SVGML_LIST_PERSISTENT)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  // No element is an ordinary answer to a lookup, so it gives 0 without a report.
  if (offset == SVGML_NO_OFFSET) return 0;
  // The record's block, found without making it the current one: a handle
  // made for a parent far back leaves the block at the end, where records
  // are added, current.
  svgml_block* found = nullptr;
  if (view->handles->lock_held != 0 && view->current_block != nullptr) {
    found = FindViewBlock(view, offset);
    if (found != nullptr && found->data == nullptr) found = nullptr;
  }
  if (found == nullptr) {
    // The slower way, for use without the held lock or when the search finds no loaded block. The
    // block it gets is taken to be the view's current one afterwards, which is why current_block
    // is read on the next line.
    if (get_svgml_buffer_block(view, offset, nullptr) == nullptr) return 0;
    found = view->current_block;
  }
  svgml_handle_context* h = view->handles;
  // A pending deferred mark's entry is taken before a temporary handle is
  // put in front of where it lies, and before the entry kept for it would
  // be handed out.
  if (h->deferred_scope == kDeferredPending &&
      (list == SVGML_LIST_TEMPORARY || h->entries[h->entries[SVGML_LIST_FREE].next].next == 0) &&
      !TakeDeferredMark(h)) {
    return 0;
  }
  // The free list is used from the front, where freed entries are put, so a recently freed entry
  // is reused first. The generation is what tells its old and new handles apart.
  uint16_t index = h->entries[SVGML_LIST_FREE].next;
  if (index == 0) {
    ReportExhausted(view->ctx);
    return 0;
  }
  if (MoveToList(h, index, list, view) != 0) return 0;
  svgml_handle_entry* e = &h->entries[index];
  e->offset = offset;
  e->block = found;
  return ValueOf(h, index);
}

// The handle lasts until it is deleted, the scope around it closes or the temporary handles are
// cleared, whichever comes first.
uint32_t get_xml_elem_handle(svgml* view, uint32_t offset) {
  return create_xml_elem_handle_to_list(view, offset, SVGML_LIST_TEMPORARY);
}

// The handle outlives closing scopes and must be given back with delete_xml_elem_handle, or with
// the view's other handles.
uint32_t create_persistent_xml_elem_handle(svgml* view, uint32_t offset) {
  return create_xml_elem_handle_to_list(view, offset, SVGML_LIST_PERSISTENT);
}

uint32_t get_xml_elem_handle_by_user(svgml* view, uint32_t offset) {
  return MakeUserHandle(view, offset, SVGML_LIST_TEMPORARY);
}

uint32_t create_persistent_xml_elem_handle_by_user(svgml* view, uint32_t offset) {
  return MakeUserHandle(view, offset, SVGML_LIST_PERSISTENT);
}

// The copy is a separate temporary handle for the same offset, even when the source is persistent.
// Deleting one does not affect the other.
uint32_t get_copy_of_xml_elem_handle(svgml* view, uint32_t handle) {
  uint32_t offset = get_xml_elem_offset(view, handle);
  if (offset == SVGML_NO_OFFSET) return 0;
  return get_xml_elem_handle(view, offset);
}

uint32_t get_copy_of_xml_elem_handle_by_user(svgml* view, uint32_t handle) {
  uint32_t offset = get_xml_elem_offset(view, handle);
  if (offset == SVGML_NO_OFFSET) return 0;
  return get_xml_elem_handle_by_user(view, offset);
}

uint32_t promote_to_persistent_xml_elem_handle(svgml* view, uint32_t handle) {
  svgml_handle_entry* e = OwnEntry(view, handle);
  if (e == nullptr) return 0;
  // An already persistent handle comes back with its value unchanged. Otherwise the passed value
  // is stale after the move and only the returned one works: 0x00010004 becomes 0x00020004.
  if ((e->flags & SVGML_HANDLE_PERSISTENT) != 0) return handle;
  uint16_t index = static_cast<uint16_t>(handle & 0xFFFF);
  if (MoveToList(view->handles, index, SVGML_LIST_PERSISTENT, view) != 0) return 0;
  return ValueOf(view->handles, index);
}

int delete_xml_elem_handle(svgml* view, uint32_t handle) {
  svgml_handle_entry* e = OwnEntry(view, handle);
  if (e == nullptr) return kPruliInvalid;
  return MoveToList(view->handles, static_cast<uint16_t>(handle & 0xFFFF), SVGML_LIST_FREE, nullptr);
}

int delete_xml_elem_handles(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_handle_context* h = view->handles;
  if (h == nullptr) return 0;
  for (int list = SVGML_LIST_TEMPORARY; list <= SVGML_LIST_PERSISTENT; list++) {
    uint16_t i = h->entries[list].next;
    while (i != 0) {
      // Read before the move, since afterwards the entry's next leads into the free list.
      uint16_t next = h->entries[i].next;
      if (h->entries[i].owner == view && MoveToList(h, i, SVGML_LIST_FREE, nullptr) != 0) return kPruliInvalid;
      i = next;
    }
  }
  return 0;
}

int is_xml_user_elem_handle_available(svgml* view) {
  if (!IsView(view) || view->handles == nullptr) return 0;
  return view->handles->user_available > 0 ? 1 : 0;
}

int32_t update_xml_user_counter(svgml* view, int32_t delta) {
  if (!IsView(view) || view->handles == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Shifts the user budget without touching an entry: with 95 left, a delta of -3 leaves 92. The
  // caller has to undo it with the opposite delta.
  view->handles->user_available += delta;
  return view->handles->user_available;
}

int is_xml_elem_by_user(svgml* view, uint32_t handle) {
  if (!IsView(view) || view->handles == nullptr) return 0;
  // A stale value ends on entry 0, whose flags are zero, so the answer is 0 and nothing is
  // reported.
  uint16_t index = Resolve(view->handles, handle);
  return (view->handles->entries[index].flags & SVGML_HANDLE_BY_USER) != 0 ? 1 : 0;
}

int update_xml_elem_user_flag(svgml* view, uint32_t handle, int on) {
  svgml_handle_entry* e = OwnEntry(view, handle);
  if (e == nullptr) return kPruliInvalid;
  if (on != 0) {
    // Changes the mark alone; the user budget is not adjusted, and a caller that needs that uses
    // update_xml_user_counter.
    e->flags |= SVGML_HANDLE_BY_USER;
  } else {
    e->flags &= static_cast<uint16_t>(~SVGML_HANDLE_BY_USER);
  }
  return 0;
}

svgelement* get_svgelem(svgml* view, uint32_t handle, uint32_t* out_offset) {
  if (out_offset != nullptr) *out_offset = SVGML_NO_OFFSET;
  if (!IsView(view) || view->handles == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  uint16_t index = Resolve(view->handles, handle);
  svgml_handle_entry* e = &view->handles->entries[index];
  // A live handle of another view is a caller's mistake and is reported. A stale value, or an
  // entry whose element was removed, gives null quietly further down.
  if (index != SVGML_HANDLE_EMPTY && e->owner != nullptr && e->owner != view) {
    SVGML_FAIL_MSG(kPruliInvalid, "Element handle of another view");
    return nullptr;
  }
  // Set before the lock and block checks, so a null result can still come with a real offset when
  // one of those fails.
  if (out_offset != nullptr) *out_offset = e->offset;
  if (index == SVGML_HANDLE_EMPTY || e->offset == SVGML_NO_OFFSET) return nullptr;
  if (view->handles->lock_held == 0 && glueGetMultithreadingMutexCount(view->ctx) <= 0) {
    SVGML_FAIL_MSG(kPruliInvalid, "Element access without the engine lock");
    return nullptr;
  }
  svgml_block* block = e->block;
  // Checks that the record's header lies in the used part of the block, not the whole record. The
  // pointer returned is good only until the records move; keep the handle and ask again after a
  // change.
  if (block == nullptr || block->data == nullptr || e->offset < block->start ||
      e->offset + kSvgmlElemHeaderSize > block->start + block->used) {
    SVGML_FAIL_MSG(kPruliInvalid, "Element handle outside its block");
    return nullptr;
  }
  return reinterpret_cast<svgelement*>(block->data + (e->offset - block->start));
}

uint32_t get_xml_elem_offset(svgml* view, uint32_t handle) {
  if (!IsView(view) || view->handles == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_NO_OFFSET;
  }
  uint16_t index = Resolve(view->handles, handle);
  svgml_handle_entry* e = &view->handles->entries[index];
  if (index == SVGML_HANDLE_EMPTY) return SVGML_NO_OFFSET;
  if (e->owner != view) {
    // An entry without an owner is a scope mark and just has no offset, so it is not reported. No
    // record is read here, so the lock is not tested.
    if (e->owner != nullptr) SVGML_FAIL_MSG(kPruliInvalid, "Element handle of another view");
    return SVGML_NO_OFFSET;
  }
  return e->offset;
}

svgml* get_xml_elem_svgml(svgml* view, uint32_t handle) {
  if (!IsView(view) || view->handles == nullptr) return nullptr;
  // Gives the owner whether or not it is the view passed in, which only supplies the handle table.
  // It is null for a stale value or a scope mark.
  return view->handles->entries[Resolve(view->handles, handle)].owner;
}

uint32_t get_xml_elem_owner(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr || !IsDefined(element->parent)) return 0;
  // Makes a new temporary handle on each call, which counts against the capacity until it is
  // freed. A top-level element gives 0.
  return get_xml_elem_handle(view, element->parent);
}

int is_top_level_xml_elem(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  return element != nullptr && !IsDefined(element->parent) ? 1 : 0;
}

uint32_t get_xml_elem_tag_type(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  // The missing-offset value doubles as the answer for no element, so test for it before looking
  // at type bits.
  return element != nullptr ? TagType(element) : SVGML_NO_OFFSET;
}

const char* get_xml_elem_id(svgml* view, uint32_t handle) { return IdentityName(view, handle, false); }

const char* get_xml_elem_class(svgml* view, uint32_t handle) { return IdentityName(view, handle, true); }

const char* get_xml_elem_type(svgml* view, uint32_t handle) {
  uint32_t offset;
  svgelement* element = get_svgelem(view, handle, &offset);
  if (element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  return get_svgelem_type(view, offset);
}

uint32_t get_first_xml_elem(svgml* view, uint32_t parent) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  if (parent == 0) {
    if (view->first_offset >= view->end_offset) return 0;
    return get_xml_elem_handle(view, view->first_offset);
  }
  uint32_t offset;
  svgelement* element = get_svgelem(view, parent, &offset);
  // Children follow directly after the element's own record, and a subtree no larger than that
  // record has none. A parent at 100 with own_size 40 and subtree_size 160 has its first child at
  // 140.
  if (element == nullptr || element->subtree_size <= element->own_size) return 0;
  return get_xml_elem_handle(view, offset + element->own_size);
}

// Uses up the handle passed in: its entry is either moved on to the next element or freed at the
// end, so a loop needs no delete of its own. Step 1 goes to the next record, entering children;
// step 2 goes past the subtree.
uint32_t get_next_xml_elem(svgml* view, int step, uint32_t parent, uint32_t handle) {
  if (!IsView(view) || view->handles == nullptr || (step != 1 && step != 2)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  svgml_handle_context* h = view->handles;
  uint16_t index = Resolve(h, handle);
  uint32_t offset;
  svgelement* element = get_svgelem(view, handle, &offset);
  bool own = index != SVGML_HANDLE_EMPTY && h->entries[index].owner == view;
  if (element == nullptr) {
    // The handle is still valid but its element is gone, so the entry is freed as at the normal
    // end. A stale value names no entry to free.
    if (own) MoveToList(h, index, SVGML_LIST_FREE, nullptr);
    return 0;
  }
  uint32_t bound = view->end_offset;
  if (parent != 0) {
    uint32_t parent_offset;
    svgelement* container = get_svgelem(view, parent, &parent_offset);
    // Without this test a wrong parent would give a bound that has nothing to do with the element.
    // The parent itself does not count as being inside.
    if (container == nullptr || offset <= parent_offset || offset >= parent_offset + container->subtree_size) {
      MoveToList(h, index, SVGML_LIST_FREE, nullptr);
      SVGML_FAIL_MSG(kPruliInvalid, "Element outside its parent");
      return 0;
    }
    bound = parent_offset + container->subtree_size;
  }
  // For an element at 100 with own_size 40 and subtree_size 160, step 1 gives 140 and step 2 gives
  // 260. With no parent given, the bound is the end of the view, so step 2 can leave the element's
  // own parent.
  uint32_t next = offset + (step == 1 ? element->own_size : element->subtree_size);
  svgml_block* block = next < bound ? FindBlock(h->entries[index].block, next) : nullptr;
  if (block == nullptr) {
    MoveToList(h, index, SVGML_LIST_FREE, nullptr);
    return 0;
  }
  svgml_handle_entry* e = &h->entries[index];
  e->offset = next;
  e->block = block;
  // The entry stays in its list, but the old value goes stale; the caller must go on with the
  // returned one.
  e->generation++;
  return ValueOf(h, index);
}

// Registers the caller's pointer variable itself, so that it can be rewritten when data moves. The
// variable must stay alive until delete_pointer_handle is called.
int create_pointer_handle(svgml* view, void** address) {
  if (!IsView(view) || view->handles == nullptr || address == nullptr) return SVGML_FAIL(kPruliInvalid);
  svgml_handle_context* h = view->handles;
  if (h->pointer_count >= kSvgmlPointerHandles) return SVGML_FAIL_MSG(kPruliInvalid, "Too many pointer handles");
  h->pointers[h->pointer_count++] = address;
  return 0;
}

int delete_pointer_handle(svgml* view, void** address) {
  if (!IsView(view) || view->handles == nullptr) return SVGML_FAIL(kPruliInvalid);
  svgml_handle_context* h = view->handles;
  // Pointer handles are taken off in the reverse order of registering, like a stack, so that the
  // slots in use stay without gaps.
  if (h->pointer_count == 0 || h->pointers[h->pointer_count - 1] != address) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Pointer handle is not the last one");
  }
  h->pointers[--h->pointer_count] = nullptr;
  return 0;
}

int get_xml_elem_handle_usage(gluecontext* ctx, int* out_peak, int* out_total) {
  svgml_handle_context* h = ContextOf(ctx);
  if (h == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (out_peak != nullptr) *out_peak = h->peak;
  if (out_total != nullptr) *out_total = static_cast<int>(h->entry_count) - SVGML_FIRST_HANDLE_ENTRY;
  // Marks of open scopes count as used entries too, so the number can be higher than that of the
  // element handles.
  return h->used;
}

int print_xml_elem_handles_usage(gluecontext* ctx, const char* title) {
  svgml_handle_context* h = ContextOf(ctx);
  if (h == nullptr) return SVGML_FAIL(kPruliInvalid);
  int total = static_cast<int>(h->entry_count) - SVGML_FIRST_HANDLE_ENTRY;
  console_puts("");
  console_printf("PRULI: %s: used %d, peak %d, free %d, total %d", title != nullptr ? title : "Handle usage", h->used,
                 h->peak, total - h->used, total);
  console_puts("");
  return 0;
}

int print_xml_elem_handles(gluecontext* ctx) {
  svgml_handle_context* h = ContextOf(ctx);
  if (h == nullptr) return SVGML_FAIL(kPruliInvalid);
  // A pending mark is put in the list first so that the listing shows it. If that fails, the lists
  // are printed as they stand.
  TakeDeferredMark(h);
  if (h->entries[SVGML_LIST_TEMPORARY].next != 0) {
    console_puts("PRULI: Temporary XML element handles:");
    print_handles_from_list_head(h, SVGML_LIST_TEMPORARY);
    console_puts("");
  }
  if (h->entries[SVGML_LIST_PERSISTENT].next != 0) {
    console_puts("PRULI: Permanent XML element handles:");
    print_handles_from_list_head(h, SVGML_LIST_PERSISTENT);
    console_puts("");
  }
  return 0;
}

int print_handles_from_list_head(svgml_handle_context* handles, int list) {
  if (handles == nullptr || list < SVGML_LIST_FREE || list > SVGML_LIST_PERSISTENT) return SVGML_FAIL(kPruliInvalid);
  TakeDeferredMark(handles);
  char name[160];
  int name_width = 0;
  int location_width = 0;
  uint32_t guard = 0;
  // The first walk only measures, so that the second can print aligned columns. The guard ends
  // both walks after entry_count steps, as a broken list may be the reason for printing.
  for (uint16_t i = handles->entries[list].next; i != 0 && guard++ < handles->entry_count;
       i = handles->entries[i].next) {
    ElementName(&handles->entries[i], name, sizeof(name));
    int n = pruli_strlen(name);
    int l = pruli_strlen(Location(&handles->entries[i]));
    if (n > name_width) name_width = n;
    if (l > location_width) location_width = l;
  }
  guard = 0;
  for (uint16_t i = handles->entries[list].next; i != 0 && guard++ < handles->entry_count;
       i = handles->entries[i].next) {
    ElementName(&handles->entries[i], name, sizeof(name));
    console_printf("PRULI: %*s%-*s %-*s", kIndentation, "", name_width, name, location_width,
                   Location(&handles->entries[i]));
  }
  return 0;
}

int adjust_element_handles(svgml* view, int list, uint32_t start, uint32_t end, int32_t delta) {
  if (!IsView(view) || (list != SVGML_LIST_TEMPORARY && list != SVGML_LIST_PERSISTENT)) {
    return SVGML_FAIL(kPruliInvalid);
  }
  svgml_handle_context* h = view->handles;
  if (h == nullptr) return 0;
  int result = 0;
  for (uint16_t i = h->entries[list].next; i != 0; i = h->entries[i].next) {
    svgml_handle_entry* e = &h->entries[i];
    // Marks, other views' handles and handles that have already lost their element are left as
    // they are.
    if (e->owner != view || !IsDefined(e->offset)) continue;
    if (e->offset >= start && e->offset < end) {
      // A negative delta removes the first bytes of the range. With start 100 and delta -40, a
      // handle at 120 loses its element but keeps its entry, while one at 150 moves to 110. The
      // negation is done in 64 bits, so the smallest delta does not overflow.
      if (delta < 0 && e->offset - start < static_cast<uint32_t>(-static_cast<int64_t>(delta))) {
        e->block = nullptr;
        e->offset = SVGML_NO_OFFSET;
        continue;
      }
      int64_t moved = static_cast<int64_t>(e->offset) + delta;
      if (moved < 0) {
        result = SVGML_FAIL(kPruliInvalid);
        // Goes on with the other handles, so one bad offset does not leave the rest unadjusted;
        // the error is returned at the end.
        continue;
      }
      e->offset = static_cast<uint32_t>(moved);
    }
    // Done for handles outside the range as well, because their record may lie in a different
    // block after the change even though its offset is the same.
    e->block = FindBlock(e->block != nullptr ? e->block : view->current_block, e->offset);
  }
  return result;
}

int adjust_pointer_handles(svgml* view, uint8_t* new_address, uint8_t* old_address, uint32_t length) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  // Covers a single move. When several pieces move one after another, they need one shared
  // PointerMoves, so that a pointer is not shifted twice.
  PointerMoves moves(view);
  moves.Move(new_address, old_address, length);
  return 0;
}

}  // extern "C"
