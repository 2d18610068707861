// The receiver of a view: rebuilds the last view of the engine's list from
// the peer's view operations. Every record and entry length is checked
// against the bytes that arrived before it is read; any failure resets the
// view (it then shows nothing until the next transfer).
#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/lopower_fsm.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"
#include "offload/view_operations.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/view_data.h"
#include "view/view_lifecycle.h"
#include "widget/widget.h"

// Applies the messages that carry a view from one engine to another. A start operation empties the
// last view and marks it as being modified; element records then move a cursor held in the shared
// offload_view_receive state, and the attribute entries that follow act on the element under that
// cursor. The end operation clears the marks, puts the styles in the cache, places animations,
// refreshes expressions and fires the load event. Data buffers take a second path: an announcement
// stores the message id, byte total and buffer count in the same state, and the buffers that
// follow are counted down against it. Names and bytecode must come after the start and before the
// first element, because elements refer to them.
extern "C" void receive_view_operations_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kAllocViewData = 4 };
enum : uint32_t {
  kViewStateModifying = 0x10040018u,
  // The exact complement of kViewStateModifying, so that masking with it clears the same four bits
  // that the start operation sets and leaves the other state bits alone. Change the two values
  // together.
  kViewStateModifyingMask = 0xEFFBFFE7u,
  kViewModifyStarted = 0x4000000u,
  kOffloadViewDataExpected = 0x80u,
  kTraceElements = 0x4000u,
  kTraceViewModify = 0x8000u,
  kNameClass = 0x800u,
  kDatatypeBits = 0x1F00u,
  kMaxAttributeLength = 0x8000u,
  kAttrUseAttribute = 9,
  kAttrPathData = 24,
  kAttrWidgetType = 117,
  kFieldStyleSelectorLength = 18,
  kFieldStyleStringLength = 19,
  kFieldStyleCount = 20,
  kFieldStyleBuffer = 22,
  // The low six bits of this type and the next are 2 and 4, outside the range 36 to 44 that
  // ApplyElementRecord maps onto them.
  kAnimateType = 0x80F02u,
  kAnimateTransformType = 0x80F04u,
};
constexpr const char kHeaderDataError[] = "Header data does not fit into one Tivro message";

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

bool Traced(gluecontext* ctx, uint32_t bit) { return (glueGetTraceFlags(ctx, 1) & bit) != 0; }

// With no offload context there is no error state, so the message is processed. Callbacks that
// test this return 0 when it is true: the message is dropped without being reported as a failure.
bool IgnoredInError(gluecontext* ctx) {
  offload_context* offload = offload_get_context(ctx);
  return offload != nullptr && offload_fsm_is_offload_error(offload);
}

// The receiving view: the last of the engine's list.
svgml* ReceivingView(gluecontext* ctx) {
  auto* view = static_cast<svgml*>(glueGetSVGML(ctx));
  if (view == nullptr) return nullptr;
  while (view->next != nullptr) view = view->next;
  return view;
}

// Hands out a reference, so callers write straight into the shared state. Without an offload
// context they get a static stand-by object that is blanked on each call: what is written there is
// gone at the next call, Current() then finds no element, and attribute entries fail with
// kPruliInvalid.
offload_view_receive& State(gluecontext* ctx) {
  static offload_view_receive none;
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) {
    none = offload_view_receive{nullptr, SVGML_NO_OFFSET, 0, 0, nullptr, 0, 0, 0, 0};
    return none;
  }
  return offload->view_receive;
}

// The cursor is an offset together with the view it belongs to, and it is turned into a pointer
// anew on each call. If the receiving view is not the one the cursor was set in, the result is
// null and not an element at the same offset of another view.
svgelement* Current(gluecontext* ctx, svgml* view) {
  offload_view_receive& state = State(ctx);
  if (state.view != view || state.current == SVGML_NO_OFFSET) return nullptr;
  return get_svgml_elem_pointer(view, state.current);
}

void DropCurrent(gluecontext* ctx) {
  State(ctx).current = SVGML_NO_OFFSET;
  State(ctx).view = nullptr;
}

// The transfer has failed: the view keeps nothing of it.
void ResetView(gluecontext* ctx, svgml* view) {
  // The cursor goes before the buffer is reset, since its offset would otherwise name a place in a
  // document that is gone.
  DropCurrent(ctx);
  // With this flag cleared, the remaining modify buffers and element messages of the same transfer
  // are refused until the peer sends a new start operation.
  view->view_flags &= ~kViewModifyStarted;
  reset_svgml(view);
  view->state_flags &= kViewStateModifyingMask;
  // Runs last, so that the state is worked out from the flags as they are after both masks and
  // from the emptied view.
  update_svgml_state(view);
}

}  // namespace

// Walks the element records in buffer order, stepping by the size each one stores, and returns an
// offset, not a handle. The first match wins, which is why ApplyElementRecord refuses a second
// element with the same number.
extern "C" uint32_t find_elem_by_ein(svgml* view, uint32_t ein) {
  for (uint32_t offset = view->first_offset; offset < view->end_offset;) {
    svgelement* element = get_svgml_elem_pointer(view, offset);
    // A record smaller than its own header ends the search as not found; a size of 0 would
    // otherwise keep the loop at the same offset forever.
    if (element == nullptr || element->own_size < kSvgmlElemHeaderSize) break;
    if (element->number == ein) return offset;
    offset += element->own_size;
  }
  return SVGML_NO_OFFSET;
}

namespace {

// The parent offset for a record's owner ein, SVGML_NO_OFFSET for the top
// level; false when the owner names nothing.
bool find_parent_elem_handle(svgml* view, uint32_t owner_ein, uint32_t current, uint32_t* out) {
  *out = SVGML_NO_OFFSET;
  // The chain from the current element up to its top ancestor is tried first. This covers a
  // document sent in order without a scan of the buffer: with current element 12 whose parent is
  // 10, owner 12 (a child) matches at the first step and owner 10 (a sibling) at the second.
  if (current != SVGML_NO_OFFSET) {
    for (uint32_t at = current; at != SVGML_NO_OFFSET;) {
      svgelement* element = get_svgml_elem_pointer(view, at);
      if (element == nullptr) break;
      if (element->number == owner_ein) {
        *out = at;
        return true;
      }
      at = element->parent;
    }
  }
  // An owner number up to 3 that matched nothing on the chain stands for the top level. The output
  // still holds SVGML_NO_OFFSET from the start of the function, so success is returned without a
  // search.
  if (owner_ein <= 3) return true;
  uint32_t found = find_elem_by_ein(view, owner_ein);
  if (found == SVGML_NO_OFFSET) {
    OFFLOAD_LOG(kError, "Invalid parent with ein %d; not found", static_cast<int>(owner_ein));
    return false;
  }
  *out = found;
  return true;
}

// Applies a 16-byte element record: creates the element or selects it.
int ApplyElementRecord(gluecontext* ctx, svgml* view, const uint8_t* record, int message_id) {
  // Record layout as read here: element number at byte 0, owner number at 4, widget major and
  // minor version at 8 and 10, element identifier at 12, number of attribute entries at 13,
  // operation at 14.
  const uint32_t ein = tivro_get32(record);
  const uint32_t owner = tivro_get32(record + 4);
  const int operation = record[14];
  if (Traced(ctx, kTraceElements)) {
    OFFLOAD_LOG(kDebug, "<  recv %s type %s count %d message_id %d", "ELEMENT OPERATION",
                operation == kElementOpAppend   ? "ElementOpAppend"
                : operation == kElementOpSelect ? "ElementOpSelect"
                                                : "<unknown>",
                record[13], message_id);
  }
  offload_view_receive& state = State(ctx);
  // The versions are stored for a select as well as for an append, because CheckedWidget compares
  // the entries that follow with the record they belong to, not with the one that created the
  // element.
  state.widget_major = tivro_get16(record + 8);
  state.widget_minor = tivro_get16(record + 10);
  svgelement* current = Current(ctx, view);
  if (operation == kElementOpSelect) {
    // Selecting the element that is already current leaves the cursor as it is and saves the scan
    // through the buffer.
    if (current != nullptr && current->number == ein) return 0;
    uint32_t found = find_elem_by_ein(view, ein);
    if (found == SVGML_NO_OFFSET) {
      OFFLOAD_LOG(kError, "Element with ein %d not found", static_cast<int>(ein));
      return kPruliNotFound;
    }
    state.view = view;
    state.current = found;
    return 0;
  }
  if (operation != kElementOpAppend) {
    OFFLOAD_LOG(kError, "Unsupported element operation type %d", operation);
    return kPruliNotSupported;
  }
  uint32_t parent = SVGML_NO_OFFSET;
  // The cursor offset is passed on only if Current() could resolve it. A cursor left from another
  // view is treated as none, and the owner is then looked up in the whole buffer.
  if (!find_parent_elem_handle(view, owner, current != nullptr ? state.current : SVGML_NO_OFFSET,
                               &parent)) {
    return kPruliNotFound;
  }
  uint32_t type = elem_identifier_to_type(record[12]);
  // The typed forms of an animation are made again from the generic one
  // when its attribute reference arrives.
  const uint32_t kind = type & 0x3F;
  // Only the low six bits decide. For example, a type whose low bits are 38 becomes kAnimateType
  // and one with 43 becomes kAnimateTransformType; the validity test below then sees the replaced
  // type.
  if (kind >= 36 && kind <= 41) type = kAnimateType;
  if (kind >= 42 && kind <= 44) type = kAnimateTransformType;
  if (type == 0 || !is_valid_element_type(type)) {
    OFFLOAD_LOG(kError, "Unsupported element identifier %d", record[12]);
    return kPruliNotSupported;
  }
  // Element numbers are the peer's names for elements, so they must be unique: a second element
  // with the same number could not be reached through find_elem_by_ein. Numbers below
  // kSvgmlFirstElementNumber are refused too.
  if (ein < kSvgmlFirstElementNumber || find_elem_by_ein(view, ein) != SVGML_NO_OFFSET) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // A parent handle of 0 tells the append call that the element belongs at the top level.
  const uint32_t parent_handle = parent == SVGML_NO_OFFSET ? 0 : get_xml_elem_handle(view, parent);
  const uint32_t handle = append_xml_elem_to_svgml_buffer(view, parent_handle, type);
  if (handle == 0) return PRULI_REPORT(kPruliInvalid);
  uint32_t offset = 0;
  svgelement* element = get_svgelem(view, handle, &offset);
  if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The element takes the peer's number in place of the one it got when it was appended, since
  // later records, attribute references to owners and attribute pushes look it up by that number.
  element->number = ein;
  // Moves the local counter past the peer's number so that a number given out later does not
  // repeat it. With the counter at 20, element 57 sets it to 58; element 30 arriving afterwards
  // leaves it at 58.
  if (view->next_element_number <= ein) view->next_element_number = ein + 1;
  // The new element becomes the target of the attribute entries that follow it. The offset comes
  // from get_svgelem above, after the append, so it is the element's place in the buffer as it now
  // is.
  state.view = view;
  state.current = offset;
  return 0;
}

// The definition of a widget element's own level (the one the peer's rows
// name), null for an element without one.
const pruliwidgetdefinition* OwnWidgetLevel(svgml* view, uint32_t handle) {
  const svgelement* element = get_svgelem(view, handle, nullptr);
  // The mask removes the bits of the type field that are not part of the element type. Elements of
  // other types have no widget level, so entries naming widget rows fail on them.
  if (element == nullptr || !is_viewport_element_type(element->type & SVGML_ELEM_TYPE_MASK)) {
    return nullptr;
  }
  return get_widget_definition(view, handle);
}

// Where that level's data begin in the element's widget data.
uint32_t LevelOffset(const pruliwidgetdefinition* definition) {
  // The data of the base definitions come first, so their total size is where this level begins.
  // If the bases take 24 bytes, a field at offset 8 of this level lies at byte 32 of the widget
  // data. A size of zero or less gives 0.
  const int32_t offset = get_widget_chain_data_size(definition->base);
  return offset > 0 ? static_cast<uint32_t>(offset) : 0;
}

// An attribute reference {0, attribute identifier} or {1, widget row} names
// an attribute of the owner element; the element keeps that attribute's
// handle.
int apply_attribute_reference(svgml* view, uint32_t handle, uint32_t complete, const uint8_t* value,
                              uint32_t length) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  // The value is exactly two bytes, a selector and a number, and the reference is resolved against
  // the parent. An element at the top level has no owner to refer to and is refused.
  if (element == nullptr || length != 2 || element->parent == SVGML_NO_OFFSET) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // This handle is taken only for the lookup. Each way out from here on deletes it, and a new
  // early return must do the same.
  const uint32_t owner = get_xml_elem_handle(view, element->parent);
  if (owner == 0) return PRULI_REPORT(kPruliInvalid);
  uint32_t target = 0;
  if (value[0] != 0) {
    // A row of the owner's widget attributes.
    const pruliwidgetattribute* row = nullptr;
    const pruliwidgetdefinition* definition = OwnWidgetLevel(view, owner);
    if (definition != nullptr && definition->attributes != nullptr &&
        value[1] < definition->attribute_count) {
      row = &definition->attributes[value[1]];
    }
    // The order of the tests matters: row is set only when definition is not null, so
    // LevelOffset(definition) is reached only with a definition that exists.
    if (row == nullptr || row->defined == 0 || row->offset < 0 ||
        create_widget_specific_attr_handle(row->type, static_cast<uint32_t>(row->offset),
                                           LevelOffset(definition), value[1], 0, &target) != 0) {
      delete_xml_elem_handle(view, owner);
      OFFLOAD_LOG(kError, "Widget identifier %d not supported", value[1]);
      return kPruliInvalid;
    }
  } else {
    const uint32_t attribute = attribute_identifier_to_attr(value[1]);
    if (attribute == 0) {
      delete_xml_elem_handle(view, owner);
      OFFLOAD_LOG(kError, "Attribute identifier %d not supported", value[1]);
      return kPruliInvalid;
    }
    target = create_xml_elem_attribute_handle(view, owner, attribute);
  }
  delete_xml_elem_handle(view, owner);
  // Tested after the owner handle is deleted, so that one check serves both the widget branch and
  // the standard branch without a delete of its own.
  if (target == 0) {
    OFFLOAD_LOG(kError, "Attribute identifier %d not supported", value[1]);
    return kPruliInvalid;
  }
  // What is stored is the four-byte handle made on this side, not the two bytes received: the
  // peer's identifier has no meaning in the element itself.
  int rc = set_xml_elem_attribute(view, handle, complete, &target, sizeof(target));
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to set attribute");
    return rc;
  }
  return 0;
}

// The widget type of a widget-capable element: a valid name of a known
// widget, whose data area the element then gets (sized for its chain, with
// the attributes undefined and the defaults in place).
int apply_widget_type(svgml* view, uint32_t handle, uint32_t complete, const uint8_t* value,
                      uint32_t length) {
  // A value of the wrong length is read as name 0, so the message below prints 0 for it and no
  // byte outside the value is touched.
  const uint16_t name = length == 2 ? tivro_get16(value) : 0;
  if (length != 2 || name == 0 || !validate_svgml_name(view, name)) {
    OFFLOAD_LOG(kError, "Attempted to set an invalid type_name %d", static_cast<int>(name));
    return kPruliInvalid;
  }
  // The type name has to be on the element before the size is calculated, because the calculation
  // finds the widget through it. A first size of 0 then means that no widget has this name.
  int rc = set_xml_elem_attribute(view, handle, complete, &name, sizeof(name));
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to set attribute");
    return rc;
  }
  uint32_t first = 0, total = 0, own = 0;
  if (calculate_svgml_elem_data_size(view, handle, &first, &total, &own) != 0 || first == 0) {
    const char* text = get_svgml_name(view, name);
    OFFLOAD_LOG(kError, "Widget not found: %s", text != nullptr ? text : "?");
    return kPruliInvalid;
  }
  // The total is held to the limit before it is narrowed to the 16-bit size word below.
  if (total > SVGML_MAX_DATA_SIZE) return PRULI_REPORT(kPruliInvalid);
  svgelement* element = get_svgelem(view, handle, nullptr);
  // The two bytes of the data size word must lie inside the record before they are written. The
  // pointer is fetched here, after the attribute was set, and is not used again once the record
  // has been resized.
  if (element == nullptr || element->own_size < kSvgmlDataSizeOffset + 2) {
    return PRULI_REPORT(kPruliInvalid);
  }
  tivro_put16(reinterpret_cast<uint8_t*>(element) + kSvgmlDataSizeOffset,
              static_cast<uint16_t>(total));
  if (realloc_svg_elem(view, handle, static_cast<int32_t>(total)) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

// The definition a widget entry names its rows in, once its major version
// matches the record's.
int CheckedWidget(gluecontext* ctx, svgml* view, uint32_t handle,
                  const pruliwidgetdefinition** out) {
  const pruliwidgetdefinition* definition = OwnWidgetLevel(view, handle);
  if (definition == nullptr) return PRULI_REPORT(kPruliInvalid);
  const offload_view_receive& state = State(ctx);
  // Only the major versions must agree; the minor ones appear just in the message. Ours 2.3
  // accepts theirs 2.7 and refuses theirs 3.0. The rows of the peer are plain indexes into our
  // tables, so a different major version could give the same index another meaning.
  if (definition->version_major != state.widget_major) {
    OFFLOAD_LOG(kError, "Widget version mismatch. Ours %d.%d - theirs %d.%d",
                definition->version_major, definition->version_minor, state.widget_major,
                state.widget_minor);
    return kPruliInvalid;
  }
  *out = definition;
  return 0;
}

// A widget field (kind 10): a supported row of the field table and exactly
// the field's bytes, copied into the element's widget data.
int process_widget_specific_field(gluecontext* ctx, svgml* view, uint32_t handle, uint32_t row,
                                  const uint8_t* value, uint32_t length) {
  const pruliwidgetdefinition* definition = nullptr;
  int rc = CheckedWidget(ctx, view, handle, &definition);
  if (rc != 0) return rc;
  // The row comes from the wire, so it is checked against the table before the entry is looked at.
  if (definition->fields == nullptr || row >= static_cast<uint32_t>(definition->field_count) ||
      definition->fields[row].supported == 0) {
    OFFLOAD_LOG(kError, "Field identifier %d not supported", static_cast<int>(row));
    return kPruliInvalid;
  }
  const pruliwidgetfield& field = definition->fields[row];
  svgelement* element = get_svgelem(view, handle, nullptr);
  // Position in the record: the fixed start of widget data, then the base levels, then the field's
  // own offset. With 24 bytes of base data and a field at 8, that is SVGML_WIDGET_DATA_OFFSET +
  // 32. A negative field offset makes this value meaningless, but the test below rejects it before
  // the value is used.
  const uint32_t at =
      SVGML_WIDGET_DATA_OFFSET + LevelOffset(definition) + static_cast<uint32_t>(field.offset);
  // Three limits apply together: the length equals the field's size, the field ends inside its
  // level's data, and the copy ends inside the record. The last one also stops a field from being
  // written into an element whose record is too small to hold its widget data.
  if (element == nullptr || field.offset < 0 || field.size <= 0 ||
      length != static_cast<uint32_t>(field.size) ||
      field.offset + field.size > definition->data_size || at + length > element->own_size) {
    return PRULI_REPORT(kPruliInvalid);
  }
  pruli_memcpy(reinterpret_cast<uint8_t*>(element) + at, value, static_cast<int>(length));
  return 0;
}

// A widget attribute (kind 6, 7 styled): a defined row of the attribute
// table and at most the attribute's size, set through its handle.
int process_widget_specific_attribute(gluecontext* ctx, svgml* view, uint32_t handle, int kind,
                                      uint32_t row, const uint8_t* value, uint32_t length) {
  const pruliwidgetdefinition* definition = nullptr;
  int rc = CheckedWidget(ctx, view, handle, &definition);
  if (rc != 0) return rc;
  uint32_t widget = 0;
  const pruliwidgetattribute* attribute =
      definition->attributes != nullptr && row < definition->attribute_count
          ? &definition->attributes[row]
          : nullptr;
  // As in apply_attribute_reference, LevelOffset and the handle creation run only after the row
  // has been found, marked as defined and given an offset that is not negative.
  if (attribute == nullptr || attribute->defined == 0 || attribute->offset < 0 ||
      create_widget_specific_attr_handle(attribute->type, static_cast<uint32_t>(attribute->offset),
                                         LevelOffset(definition), row, 0, &widget) != 0) {
    OFFLOAD_LOG(kError, "Widget identifier %d not supported", static_cast<int>(row));
    return kPruliInvalid;
  }
  // Eight-byte words give the value the alignment it lacks inside the message. The extra word
  // rounds the size up, so there is room for kAttributeInlineMax bytes even when that is not a
  // multiple of eight.
  uint64_t aligned[kAttributeInlineMax / 8 + 1];
  // Unlike a field, an attribute may arrive shorter than its declared size. Only the received
  // length is copied and handed on.
  if (attribute->size <= 0 || length > static_cast<uint32_t>(attribute->size) ||
      length > sizeof(aligned)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  pruli_memcpy(aligned, value, static_cast<int>(length));
  rc = set_xml_elem_attribute(view, handle, widget, aligned, length);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to set attribute");
    return rc;
  }
  // The styled mark is set only after the value is in place, so a failed set leaves no attribute
  // marked.
  if (kind == kAttrKindWidgetStyled) mark_xml_elem_attribute_as_styled(view, handle, widget);
  return 0;
}

// Translates the peer's identifier into an attribute of this engine, then sorts out the values
// that cannot be stored as they arrive: paths, attribute references and widget types go to their
// own functions. Names are checked and stored, and the rest is stored byte for byte.
int apply_standard_attribute(svgml* view, uint32_t handle, int kind, uint32_t identifier,
                             const uint8_t* value, uint32_t length) {
  const uint32_t attribute = attribute_identifier_to_attr(identifier);
  if (attribute == 0) {
    OFFLOAD_LOG(kError, "Attribute identifier %d not supported", static_cast<int>(identifier));
    return kPruliInvalid;
  }
  const uint32_t complete = create_xml_elem_attribute_handle(view, handle, attribute);
  if (complete == 0) return kPruliInvalid;
  const uint32_t id = get_attribute_id(complete);
  if (id == kAttrPathData) {
    // The stored path as the sender keeps it; walked before it is kept.
    if (set_xml_elem_stored_path(view, handle, value, length) != 0) {
      OFFLOAD_LOG(kError, "Invalid path data with length %d", static_cast<int>(length));
      return kPruliInvalid;
    }
    if (kind == kAttrKindStandardStyled) mark_xml_elem_attribute_as_styled(view, handle, complete);
    return 0;
  }
  if (id == kAttrUseAttribute)
    return apply_attribute_reference(view, handle, complete, value, length);
  // The special handling applies only to elements that can hold a widget. On another element the
  // same attribute id goes on to the general path below and gets no data area.
  if (id == kAttrWidgetType) {
    svgelement* element = get_svgelem(view, handle, nullptr);
    if (element != nullptr && is_viewport_element_type(element->type & SVGML_ELEM_TYPE_MASK)) {
      return apply_widget_type(view, handle, complete, value, length);
    }
  }
  // Values arrive unaligned: copy into aligned storage first.
  uint64_t aligned[kAttributeInlineMax / 8 + 1];
  const void* bytes = value;
  if (length <= sizeof(aligned)) {
    pruli_memcpy(aligned, value, length);
    bytes = aligned;
  }
  // The whole datatype field is compared, not a single bit: 0x0800 within the mask is a name,
  // while 0x0900 is another datatype. A name value is a two-byte reference into the view's names,
  // so the names must have been received before the attributes that use them.
  if ((complete & kDatatypeBits) == kNameClass) {
    if (length != 2) {
      OFFLOAD_LOG(kError, "Invalid name value with length %d", static_cast<int>(length));
      return kPruliInvalid;
    }
    uint16_t name = tivro_get16(value);
    if (!validate_svgml_name(view, name)) {
      OFFLOAD_LOG(kError, "Attempted to set a name that is not valid '%d' for attribute '%s'", name,
                  get_attr_name_by_handle(complete, "?"));
      return kPruliInvalid;
    }
  }
  int rc = set_xml_elem_attribute(view, handle, complete, bytes, length);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to set attribute");
    return rc;
  }
  if (kind == kAttrKindStandardStyled) mark_xml_elem_attribute_as_styled(view, handle, complete);
  return 0;
}

bool IsStyle(const svgelement* element) {
  return (element->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_STYLE;
}

// A style's buffer in its wire form (see kStyleBufferWireHeader): the
// record is sized for it first, then takes the counts, the selector, the
// string area and the declaration slots at its end.
int apply_style_buffer(svgml* view, uint32_t handle, const uint8_t* value, uint32_t length) {
  // The counts are read from the first bytes of the value, so the length is checked before they
  // are touched.
  if (length < kStyleBufferWireHeader) return PRULI_REPORT(kPruliInvalid);
  const uint32_t selector = tivro_get16(value);
  const uint32_t strings = tivro_get16(value + 2);
  const uint32_t count = value[4];
  const uint32_t slots = kStyleDeclarationSize * count;
  // The parts must add up to the received length exactly, with nothing missing and nothing left
  // over. An odd selector length is refused as well.
  if ((selector & 1) != 0 || kStyleBufferWireHeader + selector + strings + slots != length) {
    OFFLOAD_LOG(kError, "Invalid style buffer with length %d", static_cast<int>(length));
    return kPruliInvalid;
  }
  // Rounds the text up to a multiple of four so that there is padding before the slots. A selector
  // of 6 bytes and strings of 5 make 11, which becomes 12 here; the wire form holds only the 11.
  const uint32_t text = (selector + strings + 3) & ~3u;
  if (resize_xml_elem_in_svgml_buffer(view, handle, kStyleBufferOffset + text + slots) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // The style is looked up again after the resize, and its real size is compared with what was
  // asked for before anything is written.
  svgelement* style = get_svgelem(view, handle, nullptr);
  if (style == nullptr || style->own_size < kStyleBufferOffset + text + slots) {
    return PRULI_REPORT(kPruliInvalid);
  }
  auto* bytes = reinterpret_cast<uint8_t*>(style);
  // Clears the whole buffer area first, so the padding after the text and any space the record has
  // beyond the request read as zero and not as old contents.
  pruli_memset(bytes + kStyleBufferOffset, 0,
               static_cast<int>(style->own_size) - kStyleBufferOffset);
  tivro_put16(bytes + kStyleSelectorLengthOffset, static_cast<uint16_t>(selector));
  tivro_put16(bytes + kStyleStringLengthOffset, static_cast<uint16_t>(strings));
  bytes[kStyleAttributeCountOffset] = static_cast<uint8_t>(count);
  pruli_memcpy(bytes + kStyleBufferOffset, value + kStyleBufferWireHeader,
               static_cast<int>(selector + strings));
  // The slots are placed by counting back from the end of the record, not forward from the text,
  // so they land in the right place even if the record is larger than requested.
  pruli_memcpy(bytes + style->own_size - slots, value + kStyleBufferWireHeader + selector + strings,
               static_cast<int>(slots));
  return 0;
}

// The rebuilt styles join the view's style cache once their selector texts
// (a standard attribute, sent after the fields) are there.
int AddStylesToCache(svgml* view) {
  for (uint32_t offset = view->first_offset; offset < view->end_offset;) {
    svgelement* element = get_svgml_elem_pointer(view, offset);
    // A size of 0 would keep the walk on the same element, so it counts as a failure.
    if (element == nullptr || element->own_size == 0) return PRULI_REPORT(kPruliInvalid);
    // Styles with a selector length below 2 are passed over and do not count as an error. The
    // first style the cache does not take ends the walk, and the end operation then resets the
    // view.
    if (IsStyle(element) &&
        tivro_get16(reinterpret_cast<const uint8_t*>(element) + kStyleSelectorLengthOffset) >= 2 &&
        style_cache_add(view, element) != 0) {
      OFFLOAD_LOG(kError, "Cannot add style %d to the style cache",
                  static_cast<int>(element->number));
      return kPruliInvalid;
    }
    offset += element->own_size;
  }
  return 0;
}

// A style declaration's attribute by identifier (kind 9).
int apply_style_attribute(svgml* view, uint32_t handle, uint32_t index, const uint8_t* value,
                          uint32_t length) {
  svgelement* style = get_svgelem(view, handle, nullptr);
  // The index must be below the declaration count of the style. That count is written by
  // apply_style_buffer, so the buffer entry has to come before the entries that name its
  // declarations.
  if (style == nullptr || !IsStyle(style) || length != 1 ||
      index >= static_cast<uint32_t>(get_style_declaration_count(style))) {
    return PRULI_REPORT(kPruliInvalid);
  }
  svgml_style_declaration* slot = get_style_elem_attr(style, static_cast<int>(index));
  if (slot == nullptr) return PRULI_REPORT(kPruliInvalid);
  const uint32_t attribute = attribute_identifier_to_attr(value[0]);
  // An identifier unknown here is only a warning, unlike in apply_standard_attribute: the slot
  // gets key 0 and the rest of the view is still built.
  if (attribute == 0) {
    OFFLOAD_LOG(kWarning, "Style identifier %d not supported", value[0]);
  }
  // Keeps the low 13 bits: the five datatype bits of 0x1F00 and the eight bits below them.
  slot->key = attribute & 0x1FFF;
  return 0;
}

// The common entry for attributes, whether they come inside a modify buffer or in a message of
// their own. It needs a current element and picks the function by kind. The identifier means
// something different for each kind: an attribute identifier, a field number, a widget row or the
// index of a style declaration.
int process_set_attribute(gluecontext* ctx, svgml* view, int kind, uint32_t length,
                          uint32_t identifier, const uint8_t* value) {
  if (Traced(ctx, kTraceElements)) {
    OFFLOAD_LOG(kDebug, "<  recv %s data size %d id %d flags %x", "SET ATTRIBUTE",
                static_cast<int>(length), static_cast<int>(identifier), kind);
  }
  svgelement* current = Current(ctx, view);
  if (current == nullptr) return PRULI_REPORT(kPruliInvalid);
  // This handle is not deleted here. Both callers open a temporary handle stack around the call,
  // and the handle goes when they drop it.
  const uint32_t handle = get_xml_elem_handle(view, State(ctx).current);
  if (handle == 0) return PRULI_REPORT(kPruliInvalid);
  if (kind == kAttrKindStyle) return apply_style_attribute(view, handle, identifier, value, length);
  // Tested before the general field case, because set_element_field would otherwise take the
  // buffer and the lengths of a style as plain fields. A count set on its own could disagree with
  // the size of the record.
  if (kind == kAttrKindField && IsStyle(current)) {
    // The counts of a style come only inside its buffer's own form.
    if (identifier == kFieldStyleBuffer) return apply_style_buffer(view, handle, value, length);
    if (identifier == kFieldStyleSelectorLength || identifier == kFieldStyleStringLength ||
        identifier == kFieldStyleCount) {
      OFFLOAD_LOG(kError, "Cannot set field id %d (rc: %d)", static_cast<int>(identifier),
                  kPruliInvalid);
      return kPruliInvalid;
    }
  }
  if (kind == kAttrKindField) {
    int rc = set_element_field(view, handle, static_cast<int>(identifier), value, length);
    if (rc != 0) {
      OFFLOAD_LOG(kError, "Cannot set field id %d (rc: %d)", static_cast<int>(identifier), rc);
      // The caller gets kPruliInvalid whatever the field function returned; the original code is
      // kept only in the log line.
      return kPruliInvalid;
    }
    return 0;
  }
  if (kind == kAttrKindStandard || kind == kAttrKindStandardStyled) {
    return apply_standard_attribute(view, handle, kind, identifier, value, length);
  }
  if (kind == kAttrKindWidgetField) {
    return process_widget_specific_field(ctx, view, handle, identifier, value, length);
  }
  if (kind == kAttrKindWidget || kind == kAttrKindWidgetStyled) {
    return process_widget_specific_attribute(ctx, view, handle, kind, identifier, value, length);
  }
  OFFLOAD_LOG(kError, "[SetAttribute] unknown flags id %d flags %d data-size %d",
              static_cast<int>(identifier), kind, static_cast<int>(length));
  return kPruliNotSupported;
}

// A modify buffer: element records, each followed by its attribute entries.
int ApplyModifyBuffer(gluecontext* ctx, svgml* view, const uint8_t* data, int size,
                      int message_id) {
  int at = 0;
  // Runs while a whole element record is left. An empty buffer skips the loop and succeeds.
  while (size - at >= kElementRecordSize) {
    const uint8_t* record = data + at;
    int rc = ApplyElementRecord(ctx, view, record, message_id);
    if (rc != 0) return rc;
    at += kElementRecordSize;
    for (int i = 0; i < record[13]; ++i) {
      if (size - at < 4) return PRULI_REPORT(kPruliInvalid);
      // One word describes the entry: length in the top byte, identifier in the next, kind in the
      // low 16 bits. For example, 0x04120006 is 4 bytes of value for identifier 18 with kind 6. A
      // length here is at most 255; longer values fit only in the separate attribute message.
      const uint32_t word = tivro_get32(data + at);
      const uint32_t length = word >> 24;
      at += 4;
      // The position is already past the entry's word, and the check above made sure that the word
      // was there, so the remaining size cannot be negative when it is converted to unsigned.
      if (length > static_cast<uint32_t>(size - at)) {
        OFFLOAD_LOG(kError, "[TivroViewOperation] entry of %d bytes past the buffer (%d left)",
                    static_cast<int>(length), size - at);
        return kPruliInvalid;
      }
      // Acts on the element that ApplyElementRecord has just created or selected, so the record
      // must be applied before its entries.
      rc = process_set_attribute(ctx, view, static_cast<int>(word & 0xFFFF), length,
                                 (word >> 16) & 0xFF, data + at);
      if (rc != 0) return rc;
      at += static_cast<int>(length);
    }
  }
  // Left-over bytes too few for a record show that the buffer and its counts do not agree. A
  // 16-byte record without entries followed by 3 more bytes ends here with 3 remaining.
  if (at != size) {
    OFFLOAD_LOG(kError,
                "[TivroViewOperation] Unconsumed data remaining: %d bytes after processing all "
                "elements",
                size - at);
    return kPruliInvalid;
  }
  return 0;
}

const char* ViewOpName(int operation) {
  switch (operation) {
    case kViewOpStartModify:
      return "ViewOpStartModify";
    case kViewOpEndModify:
      return "ViewOpEndModify";
    case kViewOpModify:
      return "ViewOpModify";
    default:
      return "<unknown>";
  }
}

// The load event of a view that is complete, as a view read from its file
// gets it, inside the engine's event context (its handlers call the public
// API); a failing handler is logged and leaves the view as it is.
void LoadReceivedView(svgml* view) {
  gluecontext* ctx = view->ctx;
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  if (events == nullptr) return;
  const int64_t now = glueMonotonicTime(ctx);
  int entered = 0;
  // The value stored in entered is handed back to event_exit_context below, so the two calls
  // belong together. If the context cannot be entered, the view stays complete but gets no load
  // event.
  if (event_enter_context(events, now, &entered) != 0) return;
  const uint32_t mark = create_temporary_handle_stack(ctx);
  // Set before the event is sent, so that handlers started by it already find the flag in place.
  view->view_flags |= SVGML_VIEW_HANDLERS_RUN;
  const int rc = send_system_event(view, view->first_offset, now, kMarkupLoad, events->pointer_x,
                                   events->pointer_y, PRULI_UNDEFINED, 0);
  // A failure is only logged, and the handle stack and the event context are still released below.
  if (rc != 0)
    OFFLOAD_LOG(kError, "[TivroViewOperation] Load of the received view failed (rc: %d)", rc);
  delete_temporary_handle_stack(ctx, mark);
  if (event_exit_context(events, now, entered) != 0) PRULI_REPORT(kPruliInvalid);
}

}  // namespace

extern "C" {

int view_op_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                     int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 4) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (IgnoredInError(ctx)) return 0;
  // The operation header holds the data size in its first two bytes and the operation code in the
  // third.
  const int size = tivro_get16(msh);
  const int operation = msh[2];
  const uint32_t trace_bit = operation == kViewOpModify ? static_cast<uint32_t>(kTraceViewModify)
                                                        : static_cast<uint32_t>(kTraceMessages);
  if (Traced(ctx, trace_bit)) {
    OFFLOAD_LOG(kDebug, "<  recv %s type %s msg size %d data size %d message_id %d",
                message_to_string_implementation(record->type), ViewOpName(operation),
                msh_length + payload_length, size, record->message_id);
  }
  svgml* view = ReceivingView(ctx);
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  switch (operation) {
    case kViewOpStartModify:
      // The cursor is dropped before the elements go, as it would otherwise name an offset in the
      // old document.
      DropCurrent(ctx);
      // The view's run-time state goes with its elements: finished without
      // an event (its timers and pointer captures released, its data and
      // style cache dropped), then reset. A timer or capture left behind
      // would name an element of the old document.
      finish_svgml_view_without_event(view);
      reset_svgml(view);
      // From here on the view data messages are accepted; without this flag both of their
      // callbacks drop what they receive with a warning.
      glueSetOffloadFlags(ctx, glueGetOffloadFlags(ctx) | kOffloadViewDataExpected);
      view->state_flags |= kViewStateModifying;
      view->view_flags |= kViewModifyStarted;
      update_svgml_state(view);
      // Stops the engine from rendering while the view is only partly rebuilt.
      set_not_ready_to_render(ctx);
      return 0;
    case kViewOpEndModify:
      if ((view->view_flags & kViewModifyStarted) != 0) {
        // The modifying marks go first and the state is then updated, because the visibility test
        // below reads the result of that update.
        view->view_flags &= ~kViewModifyStarted;
        view->state_flags &= kViewStateModifyingMask;
        update_svgml_state(view);
        if ((view->state_flags & SVGML_STATE_VISIBLE) != 0) {
          DropCurrent(ctx);
          // Comes before the animations, the expressions and the load event, so that these run
          // with the styles in the cache. A failure here leads to the reset below, while failures
          // of the later steps are only logged and the view is kept.
          if (AddStylesToCache(view) == 0) {
            // Its animations get the places of the values they animate, as
            // a parsed view's do, before the load starts them.
            const uint32_t mark = create_temporary_handle_stack(ctx);
            if (place_svgml_animation_targets(view) != 0) {
              OFFLOAD_LOG(kError, "[TivroViewOperation] Cannot place the view's animations");
            }
            delete_temporary_handle_stack(ctx, mark);
            // Its expressions listen to this engine's trove ids (the
            // sender's are not sent) and show the values it holds now.
            if (refresh_svgml_expressions(view) != 0) {
              OFFLOAD_LOG(kError, "[TivroViewOperation] Cannot activate the view's expressions");
            }
            // Then it is loaded as a view read here is: its elements and
            // widgets see the load event in both passes (their trove
            // listeners and first values come from it).
            LoadReceivedView(view);
            // The view is complete: the low-power role checks its assets.
            lopower_feed(ctx, LOPOWER_INPUT_VIEW_READY);
            return 0;
          }
        } else {
          OFFLOAD_LOG(kError, "[TivroViewOperation] Done but view is not drawable.");
        }
      } else {
        OFFLOAD_LOG(kError, "[TivroViewOperation] View modification was not started");
      }
      // The common end for the three failures above: no start was seen, the view is not visible
      // after the update, or a style could not be cached.
      ResetView(ctx, view);
      return kPruliInvalid;
    case kViewOpModify: {
      // The size in the header must match the payload exactly, since ApplyModifyBuffer treats the
      // whole payload as records.
      if (payload == nullptr || size != payload_length) {
        OFFLOAD_LOG(kError, "[TivroViewOperation] %s", kHeaderDataError);
        return kPruliInvalid;
      }
      if ((view->view_flags & kViewModifyStarted) == 0) {
        OFFLOAD_LOG(kError, "[TivroViewOperation] View modification was not started");
        return kPruliInvalid;
      }
      // The element handles the rebuild takes go when the buffer is done.
      const uint32_t mark = create_temporary_handle_stack(ctx);
      int rc = ApplyModifyBuffer(ctx, view, payload, size, record->message_id);
      delete_temporary_handle_stack(ctx, mark);
      // One bad record or entry discards the whole view, including the parts built by earlier
      // buffers of the transfer.
      if (rc != 0) ResetView(ctx, view);
      return rc;
    }
    default:
      OFFLOAD_LOG(kError, "Unknown [TivroViewOperation] op %d dropped", operation);
      return kPruliNotSupported;
  }
}

// Carries a single element record in the message header itself; the payload is not used. The
// attributes of the element follow in messages of their own, and the cursor kept in the state ties
// them to it.
int element_op_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, uint8_t*, int) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < kElementRecordSize) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (IgnoredInError(ctx)) return 0;
  svgml* view = ReceivingView(ctx);
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  if ((view->view_flags & kViewModifyStarted) == 0) {
    OFFLOAD_LOG(kError, "[TivroViewOperation] View modification was not started");
    return kPruliInvalid;
  }
  const uint32_t mark = create_temporary_handle_stack(ctx);
  int rc = ApplyElementRecord(ctx, view, msh, record->message_id);
  delete_temporary_handle_stack(ctx, mark);
  return rc;
}

int set_attribute_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                           int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 6) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (IgnoredInError(ctx)) return 0;
  // Header layout: kind in the first two bytes, value length in the next two, identifier in the
  // fifth. The value itself is the payload.
  const int kind = tivro_get16(msh);
  const uint32_t length = tivro_get16(msh + 2);
  const uint32_t identifier = msh[4];
  // The longest value accepted is 32767 bytes.
  if (length >= kMaxAttributeLength) return PRULI_REPORT(kPruliInvalid);
  // The payload may be longer than the stated length; only that many bytes are used.
  if (payload == nullptr || static_cast<uint32_t>(payload_length) < length) {
    OFFLOAD_LOG(kError, "%s %s ", kHeaderDataError, message_to_string_implementation(record->type));
    return kPruliInvalid;
  }
  svgml* view = ReceivingView(ctx);
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  const uint32_t mark = create_temporary_handle_stack(ctx);
  int rc = process_set_attribute(ctx, view, kind, length, identifier, payload);
  delete_temporary_handle_stack(ctx, mark);
  if (rc != 0) ResetView(ctx, view);
  return rc;
}

// VIEW REQUEST {size}: 4 bytes skipped, then the path of one of the
// engine's views (ending in NUL within the size). That view goes to the
// peer, then the trove values; the low-power role then reports READY TO
// INTERACTIVE MODE.
int view_request_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                          int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 4) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const uint32_t size = tivro_get32(msh);
  // The size is known to be at least 5 before 4 is subtracted from it, so at least one byte of
  // path is searched. A search result equal to the searched length means that no NUL was found.
  // With size 5 the only path that passes is the empty one.
  if (static_cast<uint32_t>(payload_length) != size || payload == nullptr || size < 5 ||
      pruli_strnlen(reinterpret_cast<const char*>(payload) + 4, static_cast<int>(size) - 4) ==
          static_cast<int>(size) - 4) {
    OFFLOAD_LOG(kError, "%s %s ", kHeaderDataError, message_to_string_implementation(record->type));
    return 0;
  }
  const char* path = reinterpret_cast<const char*>(payload + 4);
  svgml* view = static_cast<svgml*>(glueGetSVGML(ctx));
  // Searches all of the engine's views from the first one on, not just the receiving view. Views
  // without a record have no path to compare and are skipped.
  while (view != nullptr &&
         (view->record == nullptr || pruli_strcmp(view->record->path, path) != 0)) {
    view = view->next;
  }
  if (view == nullptr) {
    PRULI_REPORT(kPruliNotFound);
    return 0;
  }
  int rc = send_view(view, nullptr);
  // Each step runs only if the one before succeeded, so the peer gets the values after the view
  // and is not told that the view is ready when sending failed. The error is reported here and the
  // callback still returns 0.
  if (rc == 0) rc = trove_push(ctx);
  if (rc == 0 && glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
    rc = ready_to_interactive_mode_push(ctx);
  }
  if (rc != 0) PRULI_REPORT(rc);
  return 0;
}

// VIEW DATA {path length, total bytes, buffer count} announces the
// receiving view's data buffers; its current data go.
int view_data_push_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                            int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 12) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (IgnoredInError(ctx)) return 0;
  if ((glueGetOffloadFlags(ctx) & kOffloadViewDataExpected) == 0) {
    OFFLOAD_LOG(kWarning, "%s() %s", "view_data_push_callback", "No view data received yet");
    return 0;
  }
  svgml* view = ReceivingView(ctx);
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  const uint32_t length = tivro_get32(msh);
  offload_view_receive& state = State(ctx);
  // The old destination is cleared before the announcement is checked. If the check fails, buffers
  // that still arrive find no destination and are dropped.
  state.data_view = nullptr;
  state.data_count = 0;
  // The payload is the path and must fill the announced length with a NUL as its last byte. The
  // length is tested against 0 before that byte is read.
  if (static_cast<uint32_t>(payload_length) != length || length == 0 || payload[length - 1] != 0) {
    ResetView(ctx, view);
    return 0;
  }
  state.data_view = view;
  // Ties the buffers to this announcement: a buffer with another message id is dropped.
  state.data_message_id = record->message_id;
  state.data_total = tivro_get32(msh + 4);
  state.data_count = tivro_get32(msh + 8);
  state.data_received = 0;
  // The new buffers are linked behind whatever heap the view has, so the old one must be gone
  // before the first of them arrives.
  delete_view_data(view);
  return 0;
}

// One VIEW DATA BUFFER: its header read field by field from the wire form,
// its bytes after the header copied; the whole heap is checked once the
// last buffer is in.
int view_data_buffer_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                              int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 4) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (IgnoredInError(ctx)) return 0;
  if ((glueGetOffloadFlags(ctx) & kOffloadViewDataExpected) == 0) {
    OFFLOAD_LOG(kWarning, "%s() %s", "view_data_buffer_callback", "No view data received yet");
    return 0;
  }
  const uint32_t size = tivro_get32(msh);
  if (payload == nullptr || static_cast<uint32_t>(payload_length) < size) {
    OFFLOAD_LOG(kError, "%s %s ", kHeaderDataError, message_to_string_implementation(record->type));
    return kPruliInvalid;
  }
  // The buffer's own size word must be the one announced.
  if (size < kViewDataHeaderSize || tivro_get32(payload + kViewDataWireSizeAt) != size) {
    return PRULI_REPORT(kPruliInvalid);
  }
  offload_view_receive& state = State(ctx);
  auto* view = static_cast<svgml*>(state.data_view);
  // Buffers are accepted only between an announcement and its last buffer. A count of 0 means that
  // none is due.
  if (view == nullptr || state.data_message_id != record->message_id || state.data_count == 0) {
    OFFLOAD_LOG(kError, "No destination view for data view data");
    return 0;
  }
  // Never more bytes than announced: a peer cannot grow the heap past it.
  if (size > state.data_total - state.data_received) {
    OFFLOAD_LOG(kError, "View data push failed for %s", view->record->path);
    state.data_view = nullptr;
    delete_view_data(view);
    ResetView(ctx, view);
    return 0;
  }
  state.data_received += size;
  state.data_count--;
  // The last buffer is stored only if it completes the announced total. With 3000 announced,
  // buffers of 2000 and 900 reach the end of the count at 2900; the second is not copied, and the
  // check below deletes the heap.
  if (state.data_count > 0 || state.data_received == state.data_total) {
    auto* buffer = static_cast<view_data_buffer*>(
        glueAllocMemory(ctx, kAllocViewData, static_cast<int>(size)));
    if (buffer == nullptr) {
      ResetView(ctx, view);
      return PRULI_REPORT(kPruliNoMemory);
    }
    pruli_memset(buffer, 0, kViewDataHeaderSize);
    // The links follow the order of arrival, not the sender's addresses.
    buffer->prev = view->record->data_heap != nullptr ? view->record->data_heap : nullptr;
    // While more buffers are due, next holds the buffer's own address, which only serves as a
    // value that is not null. In the last buffer it is null.
    buffer->next = state.data_count > 0 ? buffer : nullptr;
    buffer->size = size;
    buffer->table_offset = tivro_get32(payload + kViewDataWireTableAt);
    buffer->entry_count = tivro_get16(payload + kViewDataWireEntriesAt);
    buffer->unused_count = tivro_get16(payload + kViewDataWireUnusedAt);
    buffer->free_head = tivro_get16(payload + kViewDataWireFreeAt);
    buffer->used_head = tivro_get16(payload + kViewDataWireUsedAt);
    buffer->search_start = tivro_get16(payload + kViewDataWireSearchAt);
    pruli_memcpy(reinterpret_cast<uint8_t*>(buffer) + kViewDataHeaderSize,
                 payload + kViewDataHeaderSize, static_cast<int>(size) - kViewDataHeaderSize);
    int rc = relocate_view_data(view, buffer);
    // On a real failure the buffer is freed here, so it must not be in use by the view. On
    // success, or when more buffers are due, it belongs to the view's heap and delete_view_data
    // removes it.
    if (rc != 0 && rc != kPruliEventRingFull) {  // 11: another buffer follows
      glueFreeMemory(ctx, buffer);
      ResetView(ctx, view);
      return 0;
    }
  }
  if (state.data_count > 0) return 0;
  // The destination is cleared whether the check below passes or not, so further buffers need a
  // new announcement.
  state.data_view = nullptr;
  if (state.data_received != state.data_total || check_view_data_validity(view, 0) != 0) {
    OFFLOAD_LOG(kError, "View data push failed for %s", view->record->path);
    delete_view_data(view);
    ResetView(ctx, view);
    return 0;
  }
  OFFLOAD_LOG(kInfo, "View data buffers received for %s", view->record->path);
  return 0;
}

int view_blob_send_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                            int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 12) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (IgnoredInError(ctx)) return 0;
  // Read as a signed number so that sizes above the signed range show up as negative and are
  // refused below, before the size is used for copies and allocations.
  const int32_t size = static_cast<int32_t>(tivro_get32(msh));
  const uint32_t type = tivro_get32(msh + 4);
  const uint32_t version = tivro_get32(msh + 8);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d version %d message_id %d",
                message_to_string_implementation(record->type), msh_length + payload_length,
                static_cast<int>(size), static_cast<int>(version), record->message_id);
  }
  // Bytecode must have exactly the version this engine uses; for the other types the version is
  // only traced.
  if ((type == kBlobBytecode && version != kBlobBytecodeVersion) || size < 0 || type == 1) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // A size of 0 may come without a payload. For names and bytecode this means that the old
  // contents are removed and nothing takes their place.
  if (size > payload_length || (size > 0 && payload == nullptr)) {
    OFFLOAD_LOG(kError, "[TivroViewBlobSend] %s ", kHeaderDataError);
    return kPruliInvalid;
  }
  svgml* view = ReceivingView(ctx);
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  svgml_record* target = view->record;
  switch (type) {
    case kBlobHandle:
      if (size != 4) return PRULI_REPORT(kPruliInvalid);
      target->view_handle = tivro_get32(payload);
      return 0;
    case kBlobPath: {
      // The path must end in NUL within its size before it is used.
      if (size < 1 || size > kSvgmlPathSize ||
          pruli_strnlen(reinterpret_cast<const char*>(payload), size) != size - 1) {
        OFFLOAD_LOG(kError, "[TivroViewBlobSend] %s ", kHeaderDataError);
        return kPruliInvalid;
      }
      pruli_memcpy(target->path, payload, size);
      return 0;
    }
    case kBlobBytecode:
    case kBlobLocalNames: {
      // Names and bytecode are replaced only between the start and the
      // first element (the elements refer into them), and names must end in
      // NUL so that every name read from them ends inside the buffer.
      if ((view->view_flags & kViewModifyStarted) == 0 || view->first_offset != view->end_offset ||
          (type == kBlobLocalNames &&
           (size > kSvgmlNameBufferLimit || (size > 0 && payload[size - 1] != 0)))) {
        OFFLOAD_LOG(kError, "[TivroViewBlobSend] type %d size %d refused", static_cast<int>(type),
                    static_cast<int>(size));
        return kPruliInvalid;
      }
      // The copy is made before the old buffer is released, so if memory runs out the view still
      // has its former names or bytecode. The record owns the copy from then on.
      uint8_t* copy = nullptr;
      if (size > 0) {
        copy = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocViewData, size));
        if (copy == nullptr) {
          OFFLOAD_LOG(kError, "[TivroViewBlobSend] out-of-memory when allocating type %d size %d",
                      static_cast<int>(type), static_cast<int>(size));
          return PRULI_REPORT(kPruliNoMemory);
        }
        pruli_memcpy(copy, payload, size);
      }
      if (type == kBlobBytecode) {
        // Bytecode may be memory that the record does not own, and only owned memory is freed. The
        // new copy is marked as owned, so that the next replacement frees it.
        if (target->bytecode_owned && target->bytecode != nullptr) {
          glueFreeMemory(ctx, target->bytecode);
        }
        target->bytecode = copy;
        target->bytecode_size = static_cast<uint32_t>(size);
        target->bytecode_owned = 1;
      } else {
        svgml_name_buffer& names = target->names;
        if (names.ram != nullptr) glueFreeMemory(ctx, names.ram);
        names.ram = copy;
        names.ram_capacity = static_cast<uint32_t>(size);
        names.ram_used = static_cast<uint32_t>(size);
        // The index described the names just released, so its size goes back to 0 with them.
        names.index_size = 0;
      }
      return 0;
    }
    default:
      OFFLOAD_LOG(kError, "Unknown [TivroViewBlobSend] type %d size %d dropped",
                  static_cast<int>(type), static_cast<int>(size));
      return kPruliNotSupported;
  }
}

// One attribute record: u32 ein, u32 attribute number (its handle's id and
// datatype), the value text (NUL-terminated within its 132 bytes).
int attribute_push_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                            int msh_length, uint8_t* payload, int payload_length) {
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 4) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const uint32_t size = tivro_get32(msh);
  const char* name = message_to_string_implementation(record->type);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d", name, msh_length + payload_length,
                static_cast<int>(size));
  }
  // The zero test is needed beside the remainder test, since a length of 0 is also a multiple of
  // the record size and would leave no record to read.
  if (payload == nullptr || payload_length == 0 || payload_length % kAttributeRecordSize != 0 ||
      size != static_cast<uint32_t>(payload_length)) {
    OFFLOAD_LOG(kError, "%s (msg: %s)", "Data size does not match", name);
    return kPruliInvalid;
  }
  if ((reinterpret_cast<uintptr_t>(payload) & 3) != 0) {
    OFFLOAD_LOG(kError, "Message pointer is not 4-byte aligned: %p", static_cast<void*>(payload));
    return kPruliInvalid;
  }
  svgml* view = ReceivingView(ctx);
  if (view == nullptr) {
    OFFLOAD_LOG(kError, "AttributePush: No svgml in task (msg: %s)", name);
    return kPruliInvalid;
  }
  const uint32_t ein = tivro_get32(payload);
  const uint32_t attribute = tivro_get32(payload + 4);
  const char* text = reinterpret_cast<const char*>(payload + 8);
  const int length = pruli_strnlen(text, kAttributeValueSize);
  // A result equal to the limit means that there is no NUL within the value area, so the text
  // cannot be used as a string.
  if (length == kAttributeValueSize) {
    OFFLOAD_LOG(kError, "%s (msg: %s)", kHeaderDataError, name);
    return kPruliInvalid;
  }
  const uint32_t offset = find_elem_by_ein(view, ein);
  if (offset == SVGML_NO_OFFSET) {
    OFFLOAD_LOG(kError, "AttributePush: Element not found (msg: %s ein:%d)", name,
                static_cast<int>(ein));
    return kPruliInvalid;
  }
  const uint32_t mark = create_temporary_handle_stack(ctx);
  const uint32_t element = get_xml_elem_handle(view, offset);
  // The attribute number is used directly, without attribute_identifier_to_attr, because the
  // record carries the number of a handle and not a wire identifier.
  const uint32_t handle =
      element != 0 ? create_xml_elem_attribute_handle(view, element, attribute) : 0;
  // Stays as the result if the element or the attribute gives no handle.
  int rc = kPruliInvalid;
  if (handle != 0) {
    // The text "undefined" removes the value of the attribute; other texts are parsed as a value
    // for it.
    rc = pruli_strcmp(text, "undefined") == 0
             ? set_xml_elem_attribute_to_undefined(view, element, handle)
             : parse_and_set_xml_elem_attribute(view, element, handle, text, length);
  }
  delete_temporary_handle_stack(ctx, mark);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

}  // extern "C"
