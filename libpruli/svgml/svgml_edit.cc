// Element tree editing: allocating, appending, copying, inserting, moving
// and deleting subtrees, and the walks and flags that go with them.
#include "svgml/svgml_edit.h"

#include <string.h>

#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"

using namespace svgml_detail;

namespace {

// A view holds its tree as a flat run of records in document order, each followed directly by its
// descendants, so subtree_size spans a whole branch and own_size steps to the next record. New
// records go through Alloc, which returns a handle. Copies go through InsertCopy and
// copy_elems_to_svgml_buffer, which opens a gap and then repairs numbers, parents, names and style
// links. A move is such a copy followed by a delete. Offsets change with an edit, so callers hold
// elements by handle, and the few offsets kept in the view's record are adjusted separately.
constexpr uint8_t kChangeEvents = 0x1F;
constexpr uint8_t kSizeChanged = 0x1;
constexpr uint8_t kUndefinedEnum = 0x80;
constexpr uint32_t kSymbolIdOffset = kSvgmlWidgetNameOffset;
constexpr uint32_t kRelativeLengthFlag = 0x2;
// The bits of a type word that lie outside the element type. Appending refuses a type that carries
// any of them, because it sets the flags itself.
constexpr uint32_t kAllocFlagsMask = ~static_cast<uint32_t>(SVGML_ELEM_TYPE_MASK);

bool IsEditable(svgml* view) { return (view->state_flags & SVGML_STATE_EDITABLE) != 0; }

bool IsFlexibleLayout(uint8_t display) { return display == 25 || display == 26 || display == 27; }

// Whether `offset` is the start of a child of the parent (or of a top-level
// element for SVGML_NO_OFFSET), or the end of those children. A parent that
// is still being read accepts any offset inside it.
bool IsChildBoundary(svgml* view, uint32_t parent, uint32_t offset) {
  uint32_t at;
  uint32_t end;
  if (IsDefined(parent)) {
    svgelement* container = HeldElementPointer(view, parent);
    if (container == nullptr) return false;
    at = parent + container->own_size;
    // An open parent is tested by range alone, up to the end of the view; its subtree_size is used
    // only once it is closed.
    if (!IsClosed(container)) return offset >= at && offset <= view->end_offset;
    end = parent + container->subtree_size;
    if (offset == end) return true;
  } else {
    if (offset == view->end_offset) return true;
    at = view->first_offset;
    end = view->end_offset;
  }
  // Hops from sibling to sibling until it reaches or passes the offset. With children at 100 (size
  // 40) and 140 (size 60), 140 is a boundary, while 120 is overshot to 140 and refused.
  while (at < end && at < offset) {
    svgelement* child = get_svgml_elem_pointer(view, at);
    // A size of zero would keep the walk at the same place forever.
    if (child == nullptr || child->subtree_size == 0) return false;
    at += child->subtree_size;
  }
  return at == offset && offset <= end;
}

// The parent's offset, and in `out_block` the block its handle names (null
// when the handle has none), where the parent is looked for first.
uint32_t ParentOffset(svgml* view, uint32_t parent_handle, bool* ok, svgml_block** out_block) {
  *ok = true;
  *out_block = nullptr;
  // No handle means the top level, which is a valid answer, so `ok` stays true.
  if (parent_handle == 0) return SVGML_NO_OFFSET;
  uint32_t offset;
  if (HeldRecord(view, parent_handle, &offset) == nullptr) {
    *ok = false;
    // The offset means nothing to the caller here; `ok` has to be tested before it is used.
    return offset;
  }
  const svgml_handle_context* h = view->handles;
  // The low 16 bits of a handle index the entry table. The entry's block is passed on only if the
  // entry agrees with the offset just found.
  uint32_t index = parent_handle & 0xFFFF;
  if (h != nullptr && index < h->entry_count && h->entries[index].offset == offset)
    *out_block = h->entries[index].block;
  return offset;
}

// Makes one record and returns its handle, or 0 on failure. At the end of the view it first tries
// AppendAtEnd; if that places nothing, or the offset lies elsewhere, it checks the position and
// opens a gap with insert_svgml_block. The record is then filled from `fresh` if that has exactly
// the right size, otherwise by a reset.
uint32_t Alloc(svgml* view, uint32_t offset, uint32_t parent_handle, uint32_t type_word, const uint8_t* fresh = nullptr,
               uint32_t fresh_size = 0, int list = SVGML_LIST_TEMPORARY) {
  if (!IsView(view) || !IsEditable(view)) {
    SVGML_FAIL_MSG(kPruliInvalid, "View is not editable");
    return 0;
  }
  bool ok;
  svgml_block* parent_block = nullptr;
  uint32_t parent = ParentOffset(view, parent_handle, &ok, &parent_block);
  if (!ok) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid parent");
    return 0;
  }
  uint32_t size = RecordSizeOf(type_word & SVGML_ELEM_TYPE_MASK);
  // Record sizes must be multiples of four; any other size for the type is refused before the view
  // is touched.
  if ((size & 3) != 0) {
    SVGML_FAIL(kPruliInvalidPost);
    return 0;
  }
  // A record added at the end is not zeroed first: the copy from `fresh` or
  // the reset writes all of it. One left without either is zeroed.
  bool copies = fresh != nullptr && fresh_size == size;
  svgml_block* placed_block = nullptr;
  uint8_t* placed =
      offset == view->end_offset ? AppendAtEnd(view, parent, size, false, &placed_block, parent_block) : nullptr;
  bool unzeroed = placed != nullptr;
  // The handle is made in the block that took the record, which it leaves
  // the current one: it is looked for there first.
  if (placed != nullptr) view->current_block = placed_block;
  if (placed == nullptr) {
    if (view->current_block != nullptr && !IsChildBoundary(view, parent, offset)) {
      SVGML_FAIL_MSG(kPruliInvalid, "Not a child position of the parent");
      return 0;
    }
    if (insert_svgml_block(view, offset, parent, size, nullptr, 0) != 0) return 0;
  }
  uint32_t handle = CreateHandleIn(view, offset, list, placed != nullptr ? placed_block : nullptr);
  if (handle == 0) {
    // The appended bytes were left unwritten until now, so they are cleared before giving up.
    if (unzeroed) SetBytes(placed, 0, static_cast<int>(size));
    SVGML_FAIL(kPruliInvalidPost);
    return 0;
  }
  // A record added at the end lies where it was placed, in the block the
  // handle was made for.
  svgelement* element = placed != nullptr ? reinterpret_cast<svgelement*>(placed) : HeldRecord(view, handle, nullptr);
  if (element == nullptr) return 0;
  if (copies) {
    // A reset record of this type: the same bytes but for its header.
    memcpy(element, fresh, size);
  }
  // The header is written after the copy from `fresh`, which would otherwise overwrite it. A new
  // record has no children, so both of its sizes are equal. The type word keeps its flag bits.
  element->own_size = static_cast<uint16_t>(size);
  element->type = type_word;
  element->parent = parent;
  element->subtree_size = size;
  if (copies) return handle;
  // The handle of a record placed at the end names that record.
  if ((placed != nullptr ? ResetRecord(element) : reset_xml_elem(view, handle)) != 0) return 0;
  return handle;
}

// Keeps the event offsets in step with an edit. Inserting 40 bytes at 100 moves a tracked 100 to
// 140 and leaves 96 alone. Removing 40 bytes at 100 turns 120 into SVGML_NO_OFFSET, since its
// element is gone, and 150 into 110.
void ShiftTrackedOffsets(svgml* view, uint32_t offset, uint32_t size, bool removed) {
  for (uint32_t& tracked : view->record->event_offsets) {
    if (!IsDefined(tracked) || tracked < offset) continue;
    if (!removed) {
      tracked += size;
    } else if (tracked < offset + size) {
      tracked = SVGML_NO_OFFSET;
    } else {
      tracked -= size;
    }
  }
}

// Copies the source element with its whole subtree to a child position of the parent and returns a
// handle to the copy, or 0. The source may be the same view, which is how Move uses it.
uint32_t InsertCopy(svgml* view, uint32_t at_handle, bool after, uint32_t parent_handle, const char* id, svgml* source,
                    uint32_t source_handle, bool by_user) {
  if (!IsView(view) || !IsView(source) || !IsEditable(view)) {
    SVGML_FAIL_MSG(kPruliInvalid, "View is not editable");
    return 0;
  }
  // Tested before anything is changed, so running out of user handles leaves the tree as it was.
  if (by_user && !is_xml_user_elem_handle_available(view)) {
    print_xml_elem_handles_usage(view->ctx, nullptr);
    print_xml_elem_handles(view->ctx);
    SVGML_FAIL_MSG(kPruliNoMemory, "Out of element handles");
    return 0;
  }
  uint32_t source_offset;
  svgelement* template_element = get_svgelem(source, source_handle, &source_offset);
  // Only a symbol or an element of a type that can have children may be copied this way.
  if (template_element == nullptr ||
      ((TagType(template_element) & SVGML_CLASS_CHILDREN) == 0 && TagType(template_element) != SVGML_TYPE_SYMBOL)) {
    SVGML_FAIL_MSG(kPruliInvalid, "Not a template element");
    return 0;
  }
  uint32_t count = template_element->subtree_size;
  uint32_t parent;
  // A parent is required here: handle 0 is refused, whereas Alloc takes it as the top level.
  svgelement* container = parent_handle != 0 ? get_svgelem(view, parent_handle, &parent) : nullptr;
  if (container == nullptr) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid parent");
    return 0;
  }
  // After no element: at the end of the parent's subtree.
  uint32_t offset = parent + container->subtree_size;
  if (at_handle != 0 || !after) {
    uint32_t at_offset;
    svgelement* at = get_svgelem(view, at_handle, &at_offset);
    if (at == nullptr) {
      SVGML_FAIL_MSG(kPruliInvalid, "Invalid insertion point");
      return 0;
    }
    // Inserting after an element means after its whole subtree; its own_size alone would land in
    // front of its first child.
    offset = after ? at_offset + at->subtree_size : at_offset;
  }
  if (!IsChildBoundary(view, parent, offset)) {
    SVGML_FAIL_MSG(kPruliInvalid, "Not a child position of the parent");
    return 0;
  }
  if (copy_elems_to_svgml_buffer(view, offset, parent, source, source_offset, count) != 0) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  // Looked up afresh by offset, since the record pointers taken earlier date from before the gap
  // was opened.
  svgelement* copy = get_svgml_elem_pointer(view, offset);
  if (copy == nullptr) return 0;
  // A copied symbol becomes a widget: only the type bits are replaced, and the flags stay. The
  // symbol's id is saved in the widget name field first, because the caller's `id` may replace it
  // in the id field below.
  if (TagType(copy) == SVGML_TYPE_SYMBOL) {
    copy->type = (copy->type & ~static_cast<uint32_t>(SVGML_ELEM_TYPE_MASK)) | SVGML_TYPE_WIDGET;
    Write16(copy, kSymbolIdOffset, copy->id);
    if (glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx) &&
        get_element_record_by_offset(view, offset, 0) != nullptr) {
      update_inspector_element_type(view, offset);
    }
  }
  if (id != nullptr && (TagType(copy) & SVGML_CLASS_IDENTITY) != 0) {
    uint16_t name = create_svgml_name(view, id);
    // Creating the name comes between the two uses of the record, so the record is looked up again
    // before it is written.
    copy = get_svgml_elem_pointer(view, offset);
    if (copy == nullptr) return 0;
    copy->id = name;
  }
  // `count` is the byte size of the copied subtree, which is how far everything from the insertion
  // point on has moved.
  ShiftTrackedOffsets(view, offset, count, false);
  return by_user ? get_xml_elem_handle_by_user(view, offset) : get_xml_elem_handle(view, offset);
}

// The caller must go on with the returned handle, because the old one is used up: it is deleted
// even when the copy fails, provided it still belongs to this view. The moved element also gets a
// new number, as any copy does.
uint32_t Move(svgml* view, uint32_t at_handle, bool after, uint32_t parent_handle, uint32_t handle) {
  uint32_t copy = InsertCopy(view, at_handle, after, parent_handle, nullptr, view, handle, false);
  if (copy == 0) {
    if (IsView(view) && get_xml_elem_svgml(view, handle) == view) delete_xml_elem_handle(view, handle);
    SVGML_FAIL_MSG(kPruliInvalid, "Element could not be moved");
    return 0;
  }
  // The original is deleted through its handle, not a remembered offset, because a copy placed
  // before it has shifted it.
  if (delete_xml_elem(view, handle) != 0) return 0;
  return copy;
}

// Re-interns one 16-bit name field of a copied record.
bool Reintern(svgml* view, svgml* source, svgelement* to, const svgelement* from, uint32_t field) {
  uint16_t id = Read16(from, field);
  // These two reserved ids are carried over as they are, with no lookup in the source's name
  // table.
  if (id == SVGML_NAME_EMPTY || id == SVGML_NAME_NONE) {
    Write16(to, field, id);
    return true;
  }
  const char* text = get_svgml_name(source, id);
  uint16_t copied = create_svgml_name(view, text);
  // An id of 0 counts as a failure only when there was text to intern.
  if (copied == 0 && text[0] != '\0') return false;
  Write16(to, field, copied);
  return true;
}

}  // namespace

extern "C" {

uint32_t alloc_xml_elem_to_svgml_buffer(svgml* view, uint32_t offset, uint32_t parent, uint32_t type) {
  return Alloc(view, offset, parent, type);
}

}  // extern "C"

uint32_t svgml_detail::AllocFresh(svgml* view, uint32_t offset, uint32_t parent, uint32_t type, const uint8_t* fresh,
                                  uint32_t fresh_size) {
  // The handle goes on the persistent list, where the plain allocation above uses the temporary
  // one. If `fresh_size` does not match the record size of the type, the bytes are ignored and the
  // record is reset instead.
  return Alloc(view, offset, parent, type, fresh, fresh_size, SVGML_LIST_PERSISTENT);
}

extern "C" {

uint32_t append_xml_elem_to_svgml_buffer(svgml* view, uint32_t parent, uint32_t type) {
  if (!IsView(view) || (type & kAllocFlagsMask) != 0) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid element type");
    return 0;
  }
  // The record is marked closed from the start, so later edits can treat it as complete without a
  // closing step.
  return Alloc(view, view->end_offset, parent, type | SVGML_ELEM_CLOSED | SVGML_ELEM_APPENDED);
}

uint32_t insert_xml_elem_before(svgml* view, uint32_t before, uint32_t parent, const char* id, svgml* source,
                                uint32_t source_handle) {
  return InsertCopy(view, before, false, parent, id, source, source_handle, false);
}

// With `after` 0 the copy goes to the end of the parent's children.
uint32_t insert_xml_elem_after(svgml* view, uint32_t after, uint32_t parent, const char* id, svgml* source,
                               uint32_t source_handle) {
  return InsertCopy(view, after, true, parent, id, source, source_handle, false);
}

// The two variants for users need a free user handle before they start, and return a handle made
// by get_xml_elem_handle_by_user.
uint32_t insert_xml_elem_before_by_user(svgml* view, uint32_t before, uint32_t parent, const char* id, svgml* source,
                                        uint32_t source_handle) {
  return InsertCopy(view, before, false, parent, id, source, source_handle, true);
}

uint32_t insert_xml_elem_after_by_user(svgml* view, uint32_t after, uint32_t parent, const char* id, svgml* source,
                                       uint32_t source_handle) {
  return InsertCopy(view, after, true, parent, id, source, source_handle, true);
}

// Copies `count` bytes of whole records, which may be several siblings with their subtrees. The
// gap is opened first, then each record is copied and adjusted, and only then are names
// re-interned and style rules linked, since both of those steps read the finished copies.
int copy_elems_to_svgml_buffer(svgml* view, uint32_t offset, uint32_t parent, svgml* source, uint32_t source_offset,
                               uint32_t count) {
  if (!IsView(view) || !IsView(source) || (view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) != 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  if (count == 0) return 0;
  svgelement* first = get_svgml_elem(source, source_offset, 0);
  // Compared by subtraction, so that a large count cannot wrap around in a sum.
  if (first == nullptr || count > source->end_offset - source_offset) return SVGML_FAIL(kPruliInvalid);
  // A gap inside the source run would split it in two. Either end of the run is allowed, so an
  // element can be copied directly before or after itself.
  if (source == view && source_offset < offset && offset < source_offset + count) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Copy into the copied range");
  }
  // Read before the gap is opened; it later tells the top records of the run from the nested ones.
  uint32_t first_parent = first->parent;
  // Copies of recorded elements are recorded with their source's history;
  // views loaded while recording was off have nothing to copy.
  const bool inspecting = glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx) &&
                          get_svgml_record(source) != nullptr;
  if (insert_svgml_block(view, offset, parent, count, source, source_offset) != 0) return SVGML_FAIL(kPruliInvalid);
  // A gap at or before the source run pushes the run up. With 80 bytes inserted at 100, a source
  // at 300 is now at 380.
  if (source == view && source_offset >= offset) source_offset += count;
  // Unsigned on purpose of wrapping: from 500 to 200 the delta is 2^32 - 300, and adding it to 500
  // gives 200 again.
  uint32_t delta = offset - source_offset;
  uint32_t first_style = SVGML_NO_OFFSET;
  uint32_t last_style = SVGML_NO_OFFSET;
  uint32_t k = 0;
  while (k < count) {
    svgelement* from = get_svgml_elem_pointer(source, source_offset + k);
    // The lower bound guarantees that the loop advances and that the header can be read; the upper
    // one keeps a record from running past the end of the copied range.
    if (from == nullptr || from->own_size < kSvgmlElemHeaderSize || from->own_size > count - k) {
      return SVGML_FAIL(kPruliInvalid);
    }
    uint32_t own = from->own_size;
    uint8_t* to = get_svgml_buffer_pointer(view, offset + k, own);
    from = get_svgml_elem_pointer(source, source_offset + k);
    if (to == nullptr || from == nullptr) return SVGML_FAIL(kPruliInvalid);
    pruli_memmove(to, from, static_cast<int>(own));
    auto* copy = reinterpret_cast<svgelement*>(to);
    // Each copy gets a number of its own. A counter below the first valid number has wrapped
    // around, and going on would hand out reserved or repeated numbers.
    if (view->next_element_number < kSvgmlFirstElementNumber) return SVGML_FAIL(kPruliInvalid);
    copy->number = view->next_element_number++;
    // Records with the same parent as the first one are the tops of the run and take the new
    // parent. Deeper ones point into the run and move with it: copied from 200 to 500, a child
    // whose parent was 200 gets 500.
    if (copy->parent == first_parent) {
      copy->parent = parent;
    } else if (IsDefined(copy->parent)) {
      copy->parent += delta;
    }
    if (TagType(copy) == SVGML_TYPE_STYLE) {
      uint32_t link = Read32(copy, kSvgmlStyleLinkOffset);
      // Right for links between rules inside the run. The link of the lowest rule leads out of the
      // run and is replaced when the run is spliced in.
      if (IsDefined(link)) Write32(copy, kSvgmlStyleLinkOffset, link + delta);
      if (!IsDefined(first_style)) first_style = offset + k;
      last_style = offset + k;
    }
    if (inspecting && get_svgml_record(view) != nullptr &&
        get_element_record_by_offset(source, source_offset + k, 0) != nullptr) {
      copy_inspector_element(view, source, offset + k, source_offset + k);
    }
    k += own;
  }
  if (k != count) return SVGML_FAIL(kPruliInvalid);
  // Name ids belong to one view, so they need translating only when the copy crosses into another.
  if (source != view && change_svgml_name_refs(view, offset, source, source_offset, count) != 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  if (IsDefined(first_style)) {
    // Splice the copied run into the chain, which descends by offset.
    svgml_record* record = view->record;
    uint32_t above = SVGML_NO_OFFSET;
    uint32_t below = record->style_chain_head;
    // Finds the neighbours of the run. With a chain of 900, 600, 200 and copied rules at 300 and
    // 400, `above` ends at 600 and `below` at 200, giving 900, 600, 400, 300, 200.
    while (IsDefined(below) && below > last_style) {
      svgelement* style = get_svgml_elem_pointer(view, below);
      if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE) return SVGML_FAIL(kPruliInvalid);
      above = below;
      below = Read32(style, kSvgmlStyleLinkOffset);
    }
    svgelement* lowest = get_svgml_elem_pointer(view, first_style);
    if (lowest == nullptr) return SVGML_FAIL(kPruliInvalid);
    Write32(lowest, kSvgmlStyleLinkOffset, below);
    if (!IsDefined(above)) {
      // No rule lies above the run, so its highest rule becomes the head of the chain.
      record->style_chain_head = last_style;
    } else {
      svgelement* style = get_svgml_elem_pointer(view, above);
      if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
      Write32(style, kSvgmlStyleLinkOffset, last_style);
    }
    // The copied rules join the view's style cache (a failure is reported
    // there; the copy stands).
    for (uint32_t at = last_style; IsDefined(at) && at >= first_style;) {
      svgelement* style = get_svgml_elem_pointer(view, at);
      if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE) return SVGML_FAIL(kPruliInvalid);
      // Rules with a selector length below 2 stay in the chain but are not added to the cache.
      if (Read16(style, kStyleSelectorLengthOffset) >= 2) style_cache_add(view, style);
      if (at == first_style) break;
      at = Read32(style, kSvgmlStyleLinkOffset);
    }
  }
  return 0;
}

int copy_svgml_to_new_svgml_buffer(svgml* view, svgml* source, uint32_t source_offset) {
  if (!IsView(view) || !IsView(source)) return SVGML_FAIL(kPruliInvalid);
  // The copy supplies the view's first content and may replace its mapping, so the view must have
  // neither records nor a mapping yet.
  if (view->current_block != nullptr || view->end_offset != view->first_offset || view->record->mapping != nullptr) {
    return SVGML_FAIL_MSG(kPruliInvalid, "View is not empty");
  }
  svgelement* element = get_svgml_elem(source, source_offset, 0);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  if ((source->state_flags & SVGML_STATE_MAPPED) != 0) {
    svgml_record* from = source->record;
    if (from->file_body == nullptr) return SVGML_FAIL(kPruliInvalid);
    // The file body corresponds to the source's first offset. If that is 64, an element at 164
    // starts 100 bytes into the body.
    const uint8_t* body = from->file_body + (source_offset - source->first_offset);
    auto* placed = reinterpret_cast<const svgelement*>(body);
    // The new view will refer to the file's bytes for this element, so the file and the buffer
    // must agree on its type and sizes.
    if (placed->type != element->type || placed->own_size != element->own_size ||
        placed->subtree_size != element->subtree_size) {
      return SVGML_FAIL_MSG(kPruliInvalid, "Mapped element differs");
    }
    svgml_record* to = view->record;
    to->names.rom = from->names.rom;
    to->names.rom_size = from->names.rom_size;
    // The mapping and file body are shared by pointer, not duplicated, so both views then refer to
    // the same bytes.
    to->mapping = from->mapping;
    to->mapping_size = from->mapping_size;
    to->file_body = body;
    view->state_flags |= SVGML_STATE_MAPPED;
  }
  return copy_elems_to_svgml_buffer(view, view->first_offset, SVGML_NO_OFFSET, source, source_offset,
                                    element->subtree_size);
}

// Keeps where the elements of [offset, offset + size), about to be removed,
// were last drawn (their display rectangles), for the next partial area.
static int Vacate(svgml* view, uint32_t offset, uint32_t size) {
  using svgml_geometry::Short;
  int16_t* kept = view->record->vacated;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  // A rectangle kept from an earlier removal is extended rather than replaced; one with no width
  // or height counts as empty.
  bool any = kept[2] > 0 && kept[3] > 0;
  if (any) {
    left = kept[0];
    top = kept[1];
    right = left + kept[2];
    bottom = top + kept[3];
  }
  // Steps by own_size, so descendants are visited too, since they may have been drawn outside
  // their parent.
  for (uint32_t at = offset; at < offset + size;) {
    const svgelement* e = get_svgml_elem_pointer(view, at);
    if (e == nullptr || e->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    at += e->own_size;
    if (!svgml_geometry::Has(e, SVGML_CLASS_PRESENTATION)) continue;
    int16_t x = Short(e, svgml_geometry::kOffDisplayRect), y = Short(e, svgml_geometry::kOffDisplayRect + 2);
    int16_t w = Short(e, svgml_geometry::kOffDisplayRect + 4), h = Short(e, svgml_geometry::kOffDisplayRect + 6);
    if (x == -0x8000 || w <= 0 || h <= 0) continue;
    // Grows the union edge by edge. A kept 10, 10, 20, 20 joined with 40, 5, 10, 10 becomes 10, 5,
    // 40, 25 as x, y, width and height.
    left = any && left < x ? left : x;
    top = any && top < y ? top : y;
    right = any && right > x + w ? right : x + w;
    bottom = any && bottom > y + h ? bottom : y + h;
    any = true;
  }
  if (!any) return 0;
  // The edges are summed in 64 bits and limited only when stored: a span from -30000 to 30000 is
  // kept as 32767. The lower limit is -0x7FFF, so the result never holds the x value that the loop
  // skips.
  auto clamp = [](int64_t v) { return static_cast<int16_t>(v < -0x7FFF ? -0x7FFF : v > 0x7FFF ? 0x7FFF : v); };
  kept[0] = clamp(left);
  kept[1] = clamp(top);
  kept[2] = clamp(right - left);
  kept[3] = clamp(bottom - top);
  return 0;
}

// Unlinks the subtree's style rules, gives up the handle and cuts the bytes out. It does not
// adjust the tracked event offsets; delete_xml_elem does that after calling it.
int remove_xml_elem_from_svgml_buffer(svgml* view, uint32_t handle) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if (!IsEditable(view)) {
    if (get_xml_elem_offset(view, handle) != SVGML_NO_OFFSET) delete_xml_elem_handle(view, handle);
    return SVGML_FAIL_MSG(kPruliInvalid, "View is not editable");
  }
  uint32_t offset;
  svgelement* element = get_svgelem(view, handle, &offset);
  if (element == nullptr || offset < view->first_offset || element->subtree_size < element->own_size ||
      element->subtree_size > view->end_offset - offset) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Invalid element");
  }
  uint32_t size = element->subtree_size;
  uint32_t parent = element->parent;
  svgml_record* record = view->record;
  uint32_t above = SVGML_NO_OFFSET;
  uint32_t link = record->style_chain_head;
  // The chain descends by offset. Removing 500 up to 700 from the chain 900, 600, 500, 200 links
  // 900 directly to 200.
  while (IsDefined(link) && link >= view->first_offset) {
    svgelement* style = get_svgml_elem_pointer(view, link);
    if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE)
      return SVGML_FAIL_MSG(kPruliInvalid, "Broken style chain");
    uint32_t next = Read32(style, kSvgmlStyleLinkOffset);
    if (link >= offset && link < offset + size) {
      if (IsDefined(above)) {
        Write32(get_svgml_elem_pointer(view, above), kSvgmlStyleLinkOffset, next);
      } else {
        record->style_chain_head = next;
      }
    } else {
      // Moves on only past rules that stay, so a row of removed rules is bypassed through the same
      // surviving one.
      above = link;
    }
    // A link that does not go down could lead the walk in a circle, so it is reported as broken.
    if (IsDefined(next) && next >= link) return SVGML_FAIL_MSG(kPruliInvalid, "Broken style chain");
    link = next;
  }
  delete_xml_elem_handle(view, handle);
  // Has to run while the records are still there, because it reads their display rectangles.
  if (Vacate(view, offset, size) != 0) return SVGML_FAIL(kPruliInvalid);
  return delete_svgml_block(view, offset, parent, size);
}

int delete_xml_elem(svgml* view, uint32_t handle) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  uint32_t offset;
  svgelement* element = get_svgelem(view, handle, &offset);
  if (element == nullptr) {
    // The handle still names a place but no element can be had there, so it is dropped.
    if (IsDefined(offset)) delete_xml_elem_handle(view, handle);
    return SVGML_FAIL(kPruliInvalid);
  }
  // Kept for the offset adjustment, because the record is gone after the removal.
  uint32_t size = element->subtree_size;
  int result = remove_xml_elem_from_svgml_buffer(view, handle);
  if (result != 0) return result;
  ShiftTrackedOffsets(view, offset, size, true);
  return 0;
}

uint32_t move_xml_elem_before(svgml* view, uint32_t before, uint32_t parent, uint32_t handle) {
  return Move(view, before, false, parent, handle);
}

uint32_t move_xml_elem_after(svgml* view, uint32_t after, uint32_t parent, uint32_t handle) {
  return Move(view, after, true, parent, handle);
}

// Marks the element and its ancestors with the given events, going up to the top level. On the way
// it may raise `counter` once, at the first flexible container where the sibling after the branch
// has a relative length. Unknown event bits are dropped, and a call with no known bit fails.
int set_change_flags(svgml* view, uint32_t offset, svgelement* element, uint8_t events, int* counter) {
  if (!IsView(view) || !IsDefined(offset) || (events & kChangeEvents) == 0) return SVGML_FAIL(kPruliInvalid);
  events &= kChangeEvents;
  // Counting applies only to size changes, and only while the counter is still 0.
  bool count = (events & kSizeChanged) != 0 && counter != nullptr && *counter == 0 &&
               (view->state_flags & SVGML_STATE_SECTION_MOVED) == 0;
  uint32_t at = offset;
  svgelement* record = element != nullptr ? element : get_svgml_elem_pointer(view, at);
  while (record != nullptr) {
    if ((TagType(record) & SVGML_CLASS_EVENTS) != 0) {
      uint8_t flags = Read8(record, kSvgmlChangeFlagsOffset);
      // A record that has all the bits was marked by an earlier walk that also went on to its
      // ancestors, so this one can stop. Code that clears flags must not clear an ancestor while a
      // descendant keeps its own, or later changes would not reach the top.
      if ((flags & events) == events) return 0;
      Write8(record, kSvgmlChangeFlagsOffset, static_cast<uint8_t>(flags | events));
    }
    uint32_t parent = record->parent;
    if (!IsDefined(parent)) return 0;
    svgelement* container = get_svgml_elem_pointer(view, parent);
    if (container == nullptr) return SVGML_FAIL(kPruliInvalid);
    if (count && is_viewport_element_type(TagType(container)) &&
        IsFlexibleLayout(Read8(container, kSvgmlDisplayOffset)) && is_next_sibling_relative(view, parent, at)) {
      (*counter)++;
      count = false;
    }
    at = parent;
    record = get_svgml_elem_pointer(view, at);
  }
  return SVGML_FAIL(kPruliInvalid);
}

// Walks from the element up to the top level and resets the size fields of each viewport element
// with a flexible layout. `out_changed` is cleared first, so it is 1 only if some record was
// reset.
int reset_flexible_size(svgml* view, uint32_t offset, svgelement* element, uint8_t* out_changed) {
  if (out_changed != nullptr) *out_changed = 0;
  if (!IsView(view) || !IsDefined(offset)) return SVGML_FAIL(kPruliInvalid);
  svgelement* record = element != nullptr ? element : get_svgml_elem_pointer(view, offset);
  while (record != nullptr) {
    uint32_t type = TagType(record);
    uint8_t layout = Read8(record, kSvgmlDisplayOffset);
    if (is_viewport_element_type(type) && type != SVGML_TYPE_SYMBOL && layout != kUndefinedEnum) {
      bool changed = false;
      // Layout 25 resets both groups of fields, 26 only this one and 27 only the next.
      if (layout == 25 || layout == 26) {
        Write32(record, 136, 0);
        Write32(record, 140, 0);
        Write32(record, 144, 1);
        changed = true;
      }
      if (layout == 25 || layout == 27) {
        Write32(record, 148, 0);
        Write32(record, 152, 0);
        Write32(record, 156, 1);
        changed = true;
      }
      if (changed && out_changed != nullptr) *out_changed = 1;
    }
    if (!IsDefined(record->parent)) return 0;
    record = get_svgml_elem_pointer(view, record->parent);
  }
  return SVGML_FAIL(kPruliInvalid);
}

// Visits a subtree in document order, calling `pre` before an element's children and `post` once
// its subtree is done. `pre` answers 0 to go into the children or SVGML_WALK_SKIP_CHILDREN to pass
// over them; anything else ends the walk as a failure.
int process_xml_children_first(svgml* view, uint32_t offset, svgml_walk_callback pre, svgml_walk_callback post,
                               void* user) {
  svgelement* root = get_svgml_elem(view, offset, 0);
  if (root == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Fixed for the whole walk, so callbacks must not insert or remove elements inside the subtree.
  uint32_t end = offset + root->subtree_size;
  for (uint32_t at = offset; at < end;) {
    svgelement* element = get_svgml_elem_pointer(view, at);
    if (element == nullptr || element->own_size < kSvgmlElemHeaderSize || element->subtree_size < element->own_size) {
      return SVGML_FAIL(kPruliInvalid);
    }
    int answer = pre != nullptr ? pre(view, at, element, user) : 0;
    if (answer != 0 && answer != SVGML_WALK_SKIP_CHILDREN) return SVGML_FAIL(kPruliInvalid);
    element = get_svgml_elem_pointer(view, at);
    if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
    bool descend = answer == 0;
    uint32_t next = at + (descend ? element->own_size : element->subtree_size);
    uint32_t parent = element->parent;
    // A childless element is finished at once. One whose children were skipped gets no `post`
    // call, though its ancestors still do.
    if (descend && at + element->subtree_size == next && post != nullptr) post(view, at, element, user);
    // Ancestors inside the walk whose subtree ends here, innermost first.
    while (IsDefined(parent) && parent >= offset) {
      svgelement* ancestor = get_svgml_elem_pointer(view, parent);
      if (ancestor == nullptr) return SVGML_FAIL(kPruliInvalid);
      // One step can finish several levels. With a root at 0 (size 100), a child at 40 (size 60)
      // and a leaf at 70 (size 30), the leaf leads to 100, which ends the child and then the root.
      if (parent + ancestor->subtree_size != next) break;
      if (post != nullptr) post(view, parent, ancestor, user);
      ancestor = get_svgml_elem_pointer(view, parent);
      if (ancestor == nullptr) return SVGML_FAIL(kPruliInvalid);
      parent = ancestor->parent;
    }
    at = next;
  }
  return 0;
}

int xml_procession_evaluate_true(svgml* view, uint32_t offset, svgelement* element, void* user) {
  (void)view;
  (void)offset;
  (void)element;
  (void)user;
  // As a `pre` callback, 0 is the answer that lets the walk go into the children.
  return 0;
}

int svgelem_contains(svgml* view, uint32_t ancestor, uint32_t offset) {
  svgelement* element = get_svgml_elem(view, ancestor, 0);
  if (element == nullptr) return 0;
  // An element does not contain itself. For one at 100 with own_size 40 and subtree_size 120,
  // offsets 140 to 219 are inside, whether or not a record starts there.
  return offset >= ancestor + element->own_size && offset < ancestor + element->subtree_size ? 1 : 0;
}

uint8_t* get_svgelem_blob(svgelement* element) {
  if (element == nullptr || TagType(element) != SVGML_TYPE_PATH) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  return reinterpret_cast<uint8_t*>(element) + kSvgmlBlobOffset;
}

uint8_t* get_xml_elem_blob(svgml* view, uint32_t handle) {
  // A handle with no element gives null, which get_svgelem_blob reports as a failure.
  return get_svgelem_blob(get_svgelem(view, handle, nullptr));
}

uint8_t* get_svgelem_blob_data(uint8_t* blob, uint8_t* item) {
  if (blob == nullptr || item == nullptr) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(blob);
  uintptr_t at = reinterpret_cast<uintptr_t>(item);
  uintptr_t end = start + Read16(blob, 16);
  // The item's header is checked before its length at byte 6 is read. In a blob of length 64, an
  // item at 48 may have a length of up to 16, counted from its start with the header included.
  if (at < start || at + 8 > end || at + Read16(item, 6) > end) return nullptr;
  return item + 8;
}

// Walks the copy and its source in step, so both runs must have the same record layout. For each
// record it collects the offsets of its name fields and re-interns them from the source's table
// into the view's.
int change_svgml_name_refs(svgml* view, uint32_t offset, svgml* source, uint32_t source_offset, uint32_t size) {
  if (size == 0) return 0;
  if (!IsView(view) || !IsView(source)) return SVGML_FAIL(kPruliInvalid);
  for (uint32_t k = 0; k < size;) {
    svgelement* to = get_svgml_elem_pointer(view, offset + k);
    svgelement* from = get_svgml_elem_pointer(source, source_offset + k);
    if (to == nullptr || from == nullptr || to->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    uint32_t type = TagType(from);
    // Large enough even if every condition below held: 3 + 1 + 1 + 1 + 1 + 5 is 12. A further name
    // field needs a larger array.
    uint32_t fields[12];
    int n = 0;
    if ((type & SVGML_CLASS_IDENTITY) != 0) {
      fields[n++] = 18;
      fields[n++] = 20;
      fields[n++] = 22;
    }
    if ((type & SVGML_CLASS_PRESENTATION) != 0) fields[n++] = 78;
    if ((type & SVGML_CLASS_FONT) != 0) fields[n++] = 88;
    if (type == SVGML_TYPE_STYLE) fields[n++] = 18;
    if (type == SVGML_TYPE_VAR) fields[n++] = kSvgmlVarBindingOffset;
    if (is_viewport_element_type(type)) {
      uint32_t number = type & 0x3F;
      if (number == 7 || number == 24 || number == 27 || number == 34 || number == 49) {
        fields[n++] = kSvgmlWidgetNameOffset;
      }
      fields[n++] = kSvgmlViewportBindingOffset;
      fields[n++] = 216;
      fields[n++] = 220;
      fields[n++] = kSvgmlWidgetTypeOffset;
    }
    uint32_t own = to->own_size;
    for (int i = 0; i < n; i++) {
      // A name id takes two bytes, which must lie inside the record.
      if (fields[i] + 2 > own) return SVGML_FAIL(kPruliInvalid);
      // Interning may not move the records, but re-read them to be safe
      // across block lookups of the two views.
      to = get_svgml_elem_pointer(view, offset + k);
      from = get_svgml_elem_pointer(source, source_offset + k);
      if (to == nullptr || from == nullptr || !Reintern(view, source, to, from, fields[i])) {
        return SVGML_FAIL(kPruliInvalid);
      }
    }
    k += own;
  }
  return 0;
}

// Tells whether the element directly after this one in the container has a relative length, so
// that its size may depend on the space left. A top-level element has no container and gets 0
// without an error.
int is_next_sibling_relative(svgml* view, uint32_t container, uint32_t offset) {
  if (!IsDefined(container)) return 0;
  if (!IsView(view) || !IsDefined(offset)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  svgelement* parent = get_svgml_elem_pointer(view, container);
  svgelement* element = get_svgml_elem_pointer(view, offset);
  if (parent == nullptr || element == nullptr) return 0;
  uint32_t next = offset + element->subtree_size;
  // The element is the last child, so what follows belongs to another branch or is the end of the
  // view.
  if (next >= container + parent->subtree_size) return 0;
  svgelement* sibling = get_svgml_elem_pointer(view, next);
  if (sibling == nullptr) return 0;
  const uint16_t* lengths;
  int count = get_svgelem_length_offsets(TagType(sibling), &lengths);
  for (int i = 0; i < count; i++) {
    // A length takes 12 bytes with its flags in the last four. One that would reach past the end
    // of the record is passed over instead of being read.
    if (lengths[i] + 12u <= sibling->own_size && (Read32(sibling, lengths[i] + 8u) & kRelativeLengthFlag) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // extern "C"
