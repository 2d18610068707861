// Trove listeners of views and widgets, and the bindings set of a view's
// data-bound elements.
#include "svgml/svgml_trove.h"

#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"

using namespace svgml_detail;

namespace {

// Keeps the trove id sets in a view's record: the view's own ids, one id set per listening widget,
// their union, and the ids of data-bound elements. Adding or removing a listener edits the own set
// or a widget slot, then calls combine_trove_names, which rebuilds the union. The bindings set is
// separate: update_svgml_trove_names refills it by walking the element records and registering
// each bound name with the trove. The query by index consults the trove first, then the bindings
// and the union.
constexpr int kMaxTroveIndex = 127;
constexpr int8_t kDisplayNone = -32;
constexpr int8_t kDisplayDiscard = 3;

svgml_widget_listener* SlotOf(svgml* view, uint32_t widget) {
  for (auto& slot : view->record->widgets) {
    // A free slot holds element 0, so without the first test a lookup of offset 0 would return a
    // free slot as if it were a listener.
    if (slot.element != 0 && slot.element == widget) return &slot;
  }
  return nullptr;
}

void FreeSlot(svgml_widget_listener* slot) {
  slot->element = 0;
  slot->ids = trove_id_set{};
}

// The "value" attribute: a "var" element's value, a container's data value.
constexpr uint32_t kValueAttribute = 0x376;

}  // namespace

namespace svgml_detail {

// Symbol and mask subtrees are skipped whatever their display. Other types are skipped only if
// they carry the presentation class bit, since the display byte is read only for those.
bool SkipsBoundSubtree(const svgelement* element) {
  uint32_t type = TagType(element);
  if (type == SVGML_TYPE_SYMBOL || type == SVGML_TYPE_MASK) return true;
  if ((type & SVGML_CLASS_PRESENTATION) == 0) return false;
  // The display byte is signed: a stored 0xE0 must read as -32 to match kDisplayNone, which an
  // unsigned 224 would not.
  auto display = static_cast<int8_t>(Read8(element, kSvgmlDisplayOffset));
  return display == kDisplayNone || display == kDisplayDiscard;
}

uint16_t BoundName(const svgelement* element) {
  uint32_t type = TagType(element);
  if (type == SVGML_TYPE_VAR) return Read16(element, kSvgmlVarBindingOffset);
  if (is_viewport_element_type(type)) return Read16(element, kSvgmlViewportBindingOffset);
  return 0;
}

// Reads the value through a temporary handle. A missing handle, a failed read or an attribute that
// is not four bytes long gives 0, so a caller cannot tell these from a real zero.
int32_t BoundValue(svgml* view, uint32_t offset) {
  void* value = nullptr;
  uint32_t size = 0;
  uint32_t handle = get_xml_elem_handle(view, offset);
  int32_t result = 0;
  if (handle != 0 && get_xml_elem_attribute(view, handle, kValueAttribute, &value, &size, nullptr) == 0 &&
      size == sizeof(int32_t)) {
    // Copied out while the handle still exists, as the attribute is reached through it.
    __builtin_memcpy(&result, value, sizeof(result));
  }
  if (handle != 0) delete_xml_elem_handle(view, handle);
  return result;
}

// Frees the slots of widgets in the half-open range from start to end: with 100 and 160, a widget
// at 100 goes and one at 160 stays. The union is rebuilt once after the loop, and only if a slot
// was freed.
void DropTroveListeners(svgml* view, uint32_t start, uint32_t end) {
  bool dropped = false;
  for (auto& slot : view->record->widgets) {
    if (slot.element != 0 && slot.element >= start && slot.element < end) {
      FreeSlot(&slot);
      dropped = true;
    }
  }
  if (dropped) combine_trove_names(view);
}

}  // namespace svgml_detail

extern "C" {

int combine_trove_names(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_record* record = view->record;
  // Starting again from the own set is what lets a removed id disappear, while an id that another
  // slot still holds comes back in the loop.
  record->combined = record->own;
  for (auto& slot : record->widgets) {
    if (slot.element != 0) trove_combine_ids(&record->combined, &slot.ids);
  }
  return 0;
}

int add_svgml_trove_listener(svgml* view, int id) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  // A repeated id is reported by its return code alone, without SVGML_FAIL, and leaves the union
  // untouched.
  if (is_trove_id_set(&view->record->own, id)) return kPruliAlreadySet;
  if (trove_enable_id(&view->record->own, id, 1) != 0) return SVGML_FAIL(kPruliInvalid);
  return combine_trove_names(view);
}

int remove_svgml_trove_listener(svgml* view, int id) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if (trove_enable_id(&view->record->own, id, 0) != 0) return SVGML_FAIL(kPruliInvalid);
  return combine_trove_names(view);
}

int register_svgml_trove_callback(svgml* view, svgml_trove_callback callback, void* user_data) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_record* record = view->record;
  // A callback is not replaced in place: the old one has to be cleared with two null arguments
  // before another is accepted.
  if (callback != nullptr && record->trove_callback != nullptr) return kPruliAlreadySet;
  if (callback == nullptr && user_data != nullptr) return SVGML_FAIL(kPruliInvalid);
  record->trove_callback = callback;
  record->trove_user_data = user_data;
  return 0;
}

int add_widget_trove_listener(svgml* view, uint32_t widget, int id) {
  if (!IsView(view) || get_svgml_elem(view, widget, SVGML_TYPE_WIDGET) == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  svgml_widget_listener* slot = SlotOf(view, widget);
  // Remembers whether this call claimed the slot, so that a failure releases only a new slot and
  // not one holding the widget's earlier ids.
  bool taken = false;
  if (slot != nullptr) {
    if (is_trove_id_set(&slot->ids, id)) return kPruliAlreadySet;
  } else {
    for (auto& free_slot : view->record->widgets) {
      if (free_slot.element == 0) {
        slot = &free_slot;
        break;
      }
    }
    if (slot == nullptr) return SVGML_FAIL_MSG(kPruliNoMemory, "All widget listener slots are taken");
    slot->element = widget;
    slot->ids = trove_id_set{};
    taken = true;
  }
  if (trove_enable_id(&slot->ids, id, 1) != 0) {
    // Without this, a refused id would leave the widget occupying one of the eight slots with an
    // empty set.
    if (taken) FreeSlot(slot);
    return SVGML_FAIL(kPruliInvalid);
  }
  return combine_trove_names(view);
}

int remove_widget_trove_listener(svgml* view, uint32_t widget, int id) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_widget_listener* slot = SlotOf(view, widget);
  if (slot == nullptr) return kPruliNotFound;
  if (!is_trove_id_set(&slot->ids, id)) return 0;
  trove_enable_id(&slot->ids, id, 0);
  // A slot lives only as long as it has ids; losing the last one makes it available to another
  // widget.
  if (!trove_mask_is_any_id_set(&slot->ids)) FreeSlot(slot);
  return combine_trove_names(view);
}

// Moves the slots in the half-open range along with their elements. The ids stay the same, so the
// union needs no rebuild.
int adjust_trove_listener_offsets(svgml* view, uint32_t start, uint32_t end, int32_t delta) {
  if (!IsView(view) || start == SVGML_NO_OFFSET || start >= end) return SVGML_FAIL(kPruliInvalid);
  for (auto& slot : view->record->widgets) {
    // A negative delta works through unsigned wraparound: -24 becomes 0xFFFFFFE8, and 100 plus
    // that is 76.
    if (slot.element != 0 && slot.element >= start && slot.element < end) slot.element += static_cast<uint32_t>(delta);
  }
  return 0;
}

// The result is a yes or no, not an error code, so invalid arguments also answer 0.
int is_trove_value_used_in_svgml_by_index(svgml* view, int index) {
  if (!IsView(view) || index < 0 || index > kMaxTroveIndex) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  auto* store = static_cast<trove*>(glueGetTrove(view->ctx));
  if (store == nullptr || index >= get_trove_value_count(store)) return 0;
  int used = is_trove_value_used_by_index(store, index);
  if (used != 0) return used;
  // Index and id are different numbers: the trove is asked by index, but the view's sets are keyed
  // by id.
  int id = get_trove_id_by_index(store, index);
  if (id < 0) return 0;
  return is_trove_id_set(&view->record->bindings, id) || is_trove_id_set(&view->record->combined, id) ? 1 : 0;
}

int update_svgml_trove_names(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_record* record = view->record;
  record->bindings = trove_id_set{};
  record->bindings_rebuild = 0;
  auto* store = static_cast<trove*>(glueGetTrove(view->ctx));
  if (store == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Children directly follow their parent's record, so adding own_size enters the subtree and
  // adding subtree_size passes it. For a record at 200 with own size 24 and subtree size 100, the
  // next stop is 224 or 300.
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr) return kPruliInvalid;
    if (SkipsBoundSubtree(element)) {
      at += element->subtree_size;
      continue;
    }
    uint16_t name = BoundName(element);
    const char* text = name > SVGML_NAME_NONE ? get_svgml_name(view, name) : "";
    // Unbound elements arrive here with an empty text and register nothing.
    if (text[0] != '\0') {
      // A new name starts with the element's own value.
      trove_value_block initial{};
      initial.type = kTroveS32;
      int32_t value = BoundValue(view, at);
      __builtin_memcpy(initial.value, &value, sizeof(value));
      int id;
      int result = register_trove_value(store, text, &initial, &id);
      if (result == kPruliNotPermitted) {
        // A refused name discards the ids gathered so far and sets bindings_rebuild, so the record
        // shows an empty set marked for rebuilding instead of a partial one.
        record->bindings = trove_id_set{};
        record->bindings_rebuild = 1;
        return kPruliNotPermitted;
      }
      if (result != 0) return result;
      trove_enable_id(&record->bindings, id, 1);
    }
    at += element->own_size;
  }
  return 0;
}

}  // extern "C"
