// The view's writer: the element walk into modify buffers, blobs and long
// attribute values.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_debug_flags.h"
#include "offload/view_operations.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_style.h"
#include "svgml/view_data.h"
#include "widget/widget.h"

// Serialises a view for the offload peer and pushes later attribute changes. send_view opens a
// modify sequence, sends the view-wide data, walks the elements in storage order and closes the
// sequence only if everything before it succeeded. During the walk one writer carries the shared
// state: an element record kept outside the buffer, the buffer's fill level and the running
// statistics. StartRecord opens an element, AddAttribute appends to it or sends a long value as
// its own message, and FinishBuffer sends what is pending, so these must run in that order. A
// non-zero return code stops the walk and is handed up to the caller.
extern "C" void send_view_operations_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kAllocViewData = 4 };

bool Traced(gluecontext* ctx, uint32_t bit) { return (glueGetTraceFlags(ctx, 1) & bit) != 0; }
// The first group holds attribute ids as get_attribute_id returns them, and the kField values are
// element field ids. Rows of widget attributes and fields travel in the one-byte identifier of an
// attribute word, and kMaxWidgetEntries stays within that byte.
enum {
  kAttrUseAttribute = 9,
  kAttrId10 = 10,
  kAttrPathData = 24,
  kAttrWidgetType = 117,
  kAttrDataSize = 26,
  kAttrTspanId108 = 108,
  kTspanType = 0xC742E,
  kTextKind = 29,
  kTextArcKind = 30,
  kTextAreaKind = 31,
  kMaxWidgetEntries = 254,
  kMaxAttributes = 128,
  kMaxFields = 32,
  kFieldStyleSelectorLength = 18,
  kFieldStyleStringLength = 19,
  kFieldStyleCount = 20,
  kFieldStyleBuffer = 22,
  kStringClass = 0x900,
  kDatatypeBits = 0x1F00,
};

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

using ViewOpWriter = view_op_writer;

// Builds the common header and puts the message's specific bytes straight behind it, so both go
// out as one header while the payload is passed separately. A negative length from the header
// builder ends the call before anything is sent.
int SendWith(ViewOpWriter& w, int type, int id, const uint8_t* specific, int specific_length,
             const uint8_t* payload, int payload_length) {
  uint8_t header[kTivroHeaderBufferSize] = {};
  int length = build_tivro_message_header(w.ctx, header, sizeof(header), type, id);
  if (length < 0) return kPruliInvalid;
  for (int i = 0; i < specific_length; ++i) header[length + i] = specific[i];
  return w.send(w.ctx, header, length + specific_length, payload, payload_length, id, type);
}

// Only a modify operation carries the buffer; start and end go out with size 0 and no payload,
// which is why they work while the writer has no buffer. The four specific bytes are the 16-bit
// size, the operation and a zero.
int SendViewOp(ViewOpWriter& w, int operation) {
  const int size = operation == kViewOpModify ? w.offset : 0;
  uint8_t specific[4] = {};
  tivro_put16(specific, static_cast<uint16_t>(size));
  specific[2] = static_cast<uint8_t>(operation);
  int rc = SendWith(w, TIVRO_VIEW_OPERATION, get_tivro_message_id(w.ctx), specific, 4,
                    size > 0 ? w.buffer : nullptr, size);
  // These counters feed only the closing log of send_view. Blobs and view data go through SendWith
  // without touching them, so the totals cover view operations and long attribute values alone.
  w.header_bytes += 24;
  w.data_bytes += size;
  w.messages += 1;
  w.wasted += w.capacity - size;
  return rc;
}

// The payload length is written first, then the blob type and its version. Each blob takes a new
// message id, unlike the view data messages, which share one.
int SendBlob(ViewOpWriter& w, int type, int size, const void* data, uint32_t version) {
  uint8_t specific[12];
  tivro_put32(specific, static_cast<uint32_t>(size));
  tivro_put32(specific + 4, static_cast<uint32_t>(type));
  tivro_put32(specific + 8, version);
  return SendWith(w, TIVRO_BLOB_SEND, get_tivro_message_id(w.ctx), specific, sizeof(specific),
                  static_cast<const uint8_t*>(data), size);
}

// The operation byte matters here: an appended element without attributes has the same length and
// a zero count, but it must still be sent or the peer would never learn of the element.
bool BareContinuation(const ViewOpWriter& w) {
  return w.offset == kElementRecordSize && w.record[14] == kElementOpSelect && w.record[13] == 0;
}

// The record stays outside the buffer while attributes are added, because its count in byte 13
// keeps changing. Its place in the buffer is only reserved until this copy, so the copy must
// happen before the buffer is sent or another record begins. A negative record_at means that no
// record is open.
void WriteRecord(ViewOpWriter& w) {
  if (w.record_at >= 0) pruli_memcpy(w.buffer + w.record_at, w.record, kElementRecordSize);
}

// Writes the current record and sends the buffer (unless it holds only a
// continuation record without attributes); the buffer is then empty.
int FinishBuffer(ViewOpWriter& w) {
  int rc = 0;
  if (w.record_at >= 0 && w.offset > 0) {
    WriteRecord(w);
    if (!BareContinuation(w)) rc = SendViewOp(w, kViewOpModify);
  }
  // The buffer is emptied even when sending failed, so the pending content is not kept for a
  // second attempt.
  w.offset = 0;
  w.record_at = -1;
  return rc;
}

// Continues the current element in a fresh buffer.
int ContinueInNewBuffer(ViewOpWriter& w) {
  int rc = FinishBuffer(w);
  if (rc != 0) return rc;
  // The element number, owner, type and widget version stay in the record from StartRecord. Only
  // the count restarts and the operation changes, so that the peer selects the existing element
  // instead of appending it again.
  w.record[13] = 0;
  w.record[14] = kElementOpSelect;
  w.record_at = 0;
  w.offset = kElementRecordSize;
  return 0;
}

// Record layout: element number at 0, owner number at 4, widget version at 8 and 10, type
// identifier at 12, attribute count at 13 and operation at 14. The version bytes are zero here and
// are filled in later by SendElements for widgets.
int StartRecord(ViewOpWriter& w, uint32_t ein, uint32_t owner, uint8_t type_identifier) {
  // A record may fill the buffer to its last byte; its first attribute then moves to a
  // continuation. Without room, the earlier record and its buffer go out first, and the new record
  // starts at offset 0.
  if (w.offset + kElementRecordSize <= w.capacity) {
    WriteRecord(w);
  } else {
    int rc = FinishBuffer(w);
    if (rc != 0) return rc;
  }
  pruli_memset(w.record, 0, sizeof(w.record));
  tivro_put32(w.record, ein);
  tivro_put32(w.record + 4, owner);
  w.record[12] = type_identifier;
  w.record[14] = kElementOpAppend;
  w.record_at = w.offset;
  w.offset += kElementRecordSize;
  w.elements++;
  return 0;
}

// Values up to kAttributeInlineMax bytes go into the buffer behind a four-byte word; longer ones
// get a message of their own. An element must have been started before, since neither form names
// the element it belongs to.
int AddAttribute(ViewOpWriter& w, uint32_t identifier, uint32_t kind, const void* value,
                 uint32_t length) {
  w.attributes++;
  if (length <= kAttributeInlineMax) {
    // The comparison is strict about the end: an attribute that would fill the buffer exactly also
    // moves to a new one. An attribute is therefore never split across two buffers.
    if (w.offset + 4 + static_cast<int>(length) >= w.capacity) {
      int rc = ContinueInNewBuffer(w);
      if (rc != 0) return rc;
    }
    // Bits 0 to 15 hold the kind, 16 to 23 the identifier and 24 to 31 the length. For example,
    // identifier 5 with kind 9 and one byte of value gives 0x01050009.
    uint32_t word = (kind & 0xFFFF) | ((identifier & 0xFF) << 16) | (length << 24);
    tivro_put32(w.buffer + w.offset, word);
    if (length > 0) pruli_memcpy(w.buffer + w.offset + 4, value, length);
    w.offset += 4 + static_cast<int>(length);
    // Counts only the inline attributes behind this record in this buffer. It must come after the
    // possible change of buffer above, which sets the count back to zero.
    w.record[13]++;
    return 0;
  }
  // The element's record has to reach the peer before its long value, because the message below
  // carries just kind, length and identifier. Later attributes then land behind the continuation
  // record opened here; if none follow, FinishBuffer drops that record.
  int rc = ContinueInNewBuffer(w);
  if (rc != 0) return rc;
  uint8_t specific[6] = {};
  tivro_put16(specific, static_cast<uint16_t>(kind));
  tivro_put16(specific + 2, static_cast<uint16_t>(length));
  specific[4] = static_cast<uint8_t>(identifier);
  rc = SendWith(w, TIVRO_SET_ATTRIBUTE, get_tivro_message_id(w.ctx), specific, sizeof(specific),
                static_cast<const uint8_t*>(value), static_cast<int>(length));
  w.header_bytes += 26;
  w.data_bytes += static_cast<int>(length);
  w.messages += 1;
  w.wasted += kViewModifyBufferSize - static_cast<int>(length);
  return rc;
}

// The kind of a standard attribute entry: styled or not.
uint32_t StandardKind(svgml* view, uint32_t handle, uint32_t attribute) {
  // Starts at 0 so that the attribute counts as unstyled if the call leaves it alone; the call's
  // result is not looked at.
  int styled = 0;
  is_xml_elem_attribute_styled(view, handle, attribute, &styled);
  return styled ? kAttrKindStandardStyled : kAttrKindStandard;
}

// Path data travel in the graphics layer's stored (binary) form, which the
// peer keeps as it is after walking it once.
int SendPathData(ViewOpWriter& w, svgml* view, uint32_t handle, uint32_t attribute) {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (get_xml_elem_stored_path(view, handle, &bytes, &size) != 0) {
    OFFLOAD_LOG(kError, "Cannot offload the path data of element %u",
                static_cast<unsigned>(get_svgelem(view, handle, nullptr)->number));
    return PRULI_REPORT(kPruliInvalid);
  }
  const uint32_t identifier = attr_to_attribute_identifier(attribute);
  if (identifier == 0) return PRULI_REPORT(kPruliInvalid);
  return AddAttribute(w, identifier, StandardKind(view, handle, attribute), bytes, size);
}

// An attribute reference names an attribute of the owner element; it
// travels as {0, the attribute's identifier}, or {1, the row} for an
// attribute of the owner's widget.
int SendAttributeReference(ViewOpWriter& w, svgml* view, uint32_t handle, uint32_t attribute) {
  void* value = nullptr;
  uint32_t size = 0, datatype = 0;
  int rc = get_xml_elem_attribute(view, handle, attribute, &value, &size, &datatype);
  if (rc != 0) return PRULI_REPORT(rc);
  if (value == nullptr || size != 4) return PRULI_REPORT(kPruliInvalid);
  uint32_t target = 0;
  pruli_memcpy(&target, value, 4);
  uint8_t wire[2] = {0, 0};
  uint32_t row = 0, level = 0;
  // Success means that the target belongs to a widget, and level 0 that it is the widget's own and
  // not a base's. Row 3 travels as {1, 3}, while a standard attribute with identifier 42 travels
  // as {0, 42}.
  if (get_widget_attr_detail(target, &row, &level) == 0) {
    if (level != 0) {
      OFFLOAD_LOG(kError, "Cannot offload inheriting widgets");
      return PRULI_REPORT(kPruliInvalid);
    }
    wire[0] = 1;
    wire[1] = static_cast<uint8_t>(row);
  } else {
    const uint32_t target_identifier = attr_to_attribute_identifier(target);
    if (target_identifier == 0 || target_identifier > 0xFF) {
      OFFLOAD_LOG(kError, "Cannot offload the attribute reference of element %u",
                  static_cast<unsigned>(get_svgelem(view, handle, nullptr)->number));
      return PRULI_REPORT(kPruliNotSupported);
    }
    wire[1] = static_cast<uint8_t>(target_identifier);
  }
  const uint32_t identifier = attr_to_attribute_identifier(attribute);
  if (identifier == 0) return PRULI_REPORT(kPruliInvalid);
  // The kind is always the unstyled one here, even if the reference attribute itself is styled.
  return AddAttribute(w, identifier, kAttrKindStandard, wire, sizeof(wire));
}

// Sends the value in the form in which the view stores it. Callers filter out undefined attributes
// first; an attribute without an identifier is an error and not silently dropped.
int SendStoredAttribute(ViewOpWriter& w, svgml* view, uint32_t handle, uint32_t attribute) {
  void* value = nullptr;
  uint32_t size = 0, datatype = 0;
  int rc = get_xml_elem_attribute(view, handle, attribute, &value, &size, &datatype);
  if (rc != 0) return PRULI_REPORT(rc);
  uint32_t identifier = attr_to_attribute_identifier(attribute);
  if (identifier == 0) return PRULI_REPORT(kPruliInvalid);
  return AddAttribute(w, identifier, StandardKind(view, handle, attribute), value, size);
}

// A text element's record holds room beyond its text (a face reserves it
// with its first text or with `text-length` for the values its
// expressions write later); the receiver's record is made as large, as a
// declared `text-length` makes it, so that a longer value is not cut there.
int SendTextCapacity(ViewOpWriter& w, svgml* view, uint32_t handle) {
  constexpr uint32_t kTextLengthField = 108, kTextCapacityField = 166;
  const uint32_t attribute =
      create_xml_elem_attribute_handle_from_string(view, handle, "text-length", 11);
  // A text-length that is defined has already gone out with the other attributes, so there is
  // nothing to add. The same holds for an element that has no such attribute.
  if (attribute == 0 || !is_xml_elem_attribute_undefined(view, handle, attribute)) return 0;
  const auto* record = reinterpret_cast<const uint8_t*>(get_svgelem(view, handle, nullptr));
  if (record == nullptr) return PRULI_REPORT(kPruliInvalid);
  const uint32_t length = tivro_get16(record + kTextLengthField);
  const uint32_t capacity = tivro_get16(record + kTextCapacityField);
  // One byte of the capacity is not counted as text. With length 5, a capacity of 6 leaves no
  // extra room and nothing is sent; a capacity of 21 sends 20.
  if (capacity <= length + 1) return 0;
  const uint32_t identifier = attr_to_attribute_identifier(attribute);
  if (identifier == 0) return PRULI_REPORT(kPruliInvalid);
  uint8_t value[2];
  tivro_put16(value, static_cast<uint16_t>(capacity - 1));
  return AddAttribute(w, identifier, kAttrKindStandard, value, sizeof(value));
}

// A style's buffer: its selector and string area lie at the record's
// start and its declaration slots at the record's end, so the field travels
// in a form of its own (kStyleBufferWireHeader): u16 selector length, u16
// string-area length, u8 declaration count, then the selector, the string
// area and the declaration slots (the last one first, as in the record).
// The three counts travel only here.
int SendStyleBuffer(ViewOpWriter& w, const svgelement* style) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(style);
  const uint32_t selector = tivro_get16(bytes + kStyleSelectorLengthOffset);
  const uint32_t strings = tivro_get16(bytes + kStyleStringLengthOffset);
  // The declaration count is a single byte in the record, so the slots' total size follows from it
  // alone.
  const uint32_t slots = kStyleDeclarationSize * bytes[kStyleAttributeCountOffset];
  // The front part and the slots at the end must fit side by side within the element. This check
  // comes before the copies below, which rely on these counts for their source ranges.
  if (kStyleBufferOffset + selector + strings + slots > style->own_size) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const uint32_t size = kStyleBufferWireHeader + selector + strings + slots;
  auto* wire =
      static_cast<uint8_t*>(glueAllocMemory(w.ctx, kAllocViewData, static_cast<int>(size)));
  if (wire == nullptr) return PRULI_REPORT(kPruliNoMemory);
  tivro_put16(wire, static_cast<uint16_t>(selector));
  tivro_put16(wire + 2, static_cast<uint16_t>(strings));
  wire[4] = bytes[kStyleAttributeCountOffset];
  pruli_memcpy(wire + kStyleBufferWireHeader, bytes + kStyleBufferOffset,
               static_cast<int>(selector + strings));
  // The slots are located backwards from the end of the record, so a gap between the string area
  // and the slots is left out of the message.
  pruli_memcpy(wire + kStyleBufferWireHeader + selector + strings, bytes + style->own_size - slots,
               static_cast<int>(slots));
  // Depending on its size, the packed form goes inline or as a long value. The scratch memory is
  // freed in both cases and also when sending failed.
  int rc = AddAttribute(w, kFieldStyleBuffer, kAttrKindField, wire, size);
  glueFreeMemory(w.ctx, wire);
  return rc;
}

// Each declaration of a style names its attribute by identifier (kind 9,
// one byte); declarations named by text and text-class ones travel in the
// buffer alone.
int SendStyleAttributes(ViewOpWriter& w, svgelement* style) {
  const int count = get_style_declaration_count(style);
  for (int i = 0; i < count; ++i) {
    const svgml_style_declaration* slot = get_style_elem_attr(style, i);
    if (slot == nullptr) return PRULI_REPORT(kPruliInvalid);
    // The datatype bits of the key tell the text class: a key of 0x912 masked with 0x1F00 gives
    // 0x900 and is skipped.
    if ((slot->key & SVGML_STYLE_NAME_KEY) != 0 || (slot->key & kDatatypeBits) == kStringClass) {
      continue;
    }
    const uint32_t identifier = attr_to_attribute_identifier(slot->key);
    if (identifier == 0 || identifier > 0xFF) return PRULI_REPORT(kPruliInvalid);
    const uint8_t value = static_cast<uint8_t>(identifier);
    // The index of the declaration serves as the identifier and is not renumbered after skipped
    // ones. If the middle one of three is skipped, indices 0 and 2 are sent.
    int rc = AddAttribute(w, static_cast<uint32_t>(i), kAttrKindStyle, &value, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

// The widget definition an element carries (null for none) and whether it
// can travel: only a definition of its own (no base), with at most 254
// attributes and fields and a field table for its fields.
int CheckedWidgetDefinition(svgml* view, uint32_t handle, const svgelement* element,
                            const pruliwidgetdefinition** out) {
  *out = nullptr;
  // Non-viewport elements and viewports without a definition return success with a null result, so
  // a caller must check both the code and the pointer.
  if (!is_viewport_element_type(element->type & SVGML_ELEM_TYPE_MASK)) return 0;
  const pruliwidgetdefinition* definition = get_widget_definition(view, handle);
  if (definition == nullptr) return 0;
  if (definition->base != nullptr) {
    OFFLOAD_LOG(kError, "Cannot offload inheriting widgets");
    return PRULI_REPORT(kPruliInvalid);
  }
  // Rows of both tables are sent as one-byte identifiers, which this limit keeps unambiguous. A
  // negative field count is refused as well, because it is a signed number.
  if (definition->attribute_count > kMaxWidgetEntries ||
      definition->field_count > kMaxWidgetEntries || definition->field_count < 0) {
    return PRULI_REPORT(kPruliTooLarge);
  }
  // A missing field table is acceptable only when the definition declares no fields; otherwise
  // SendWidgetFields would have nothing to read offsets and sizes from.
  if (definition->fields == nullptr && definition->field_count > 0) {
    OFFLOAD_LOG(kError,
                "Cannot offload widget (%s) that is not declared with WIDGETDEF4 or greater",
                definition->name != nullptr ? definition->name : "?");
    return kPruliInvalid;
  }
  *out = definition;
  return 0;
}

// Whether a field's bytes equal the definition's default for them (a field
// without a default never does).
bool FieldHasDefault(const pruliwidgetdefinition* definition, const pruliwidgetfield& field,
                     const uint8_t* bytes) {
  // The first enabled default that covers the whole field decides, and later ones are not
  // consulted. A field covered only in part by a default counts as having none and is sent.
  for (uint32_t i = 0; definition->defaults != nullptr && i < definition->default_count; ++i) {
    const pruliwidgetdefault& value = definition->defaults[i];
    if (value.enabled == 0 || value.bytes == nullptr || value.offset > field.offset ||
        value.offset + value.size < field.offset + field.size) {
      continue;
    }
    // The default may begin before the field, so the comparison starts at their distance. A
    // default at offset 8 with 16 bytes covers a 4-byte field at offset 12, and its bytes 4 to 7
    // are compared.
    return pruli_memcmp(static_cast<const uint8_t*>(value.bytes) + (field.offset - value.offset),
                        bytes, field.size) == 0;
  }
  return false;
}

// A widget element's own state: every supported field whose bytes differ
// from its default (kind 10, by row), then every defined widget attribute
// (kind 6, or 7 when styled, by row).
int SendWidgetFields(ViewOpWriter& w, svgml* view, uint32_t handle,
                     const pruliwidgetdefinition* definition) {
  for (int32_t i = 0; i < definition->field_count; ++i) {
    const pruliwidgetfield& field = definition->fields[i];
    if (field.supported == 0) continue;
    // The record is looked up again for each field, so no pointer into the element is carried over
    // from one AddAttribute call to the next.
    const svgelement* record = get_svgelem(view, handle, nullptr);
    // The field must lie within the widget data and within the element itself. The size limit also
    // keeps every field inline, so a field never needs a message of its own.
    if (record == nullptr || field.offset < 0 || field.size <= 0 ||
        field.size > kAttributeInlineMax || field.offset + field.size > definition->data_size ||
        SVGML_WIDGET_DATA_OFFSET + static_cast<uint32_t>(field.offset + field.size) >
            record->own_size) {
      return PRULI_REPORT(kPruliInvalid);
    }
    const uint8_t* bytes =
        reinterpret_cast<const uint8_t*>(record) + SVGML_WIDGET_DATA_OFFSET + field.offset;
    if (FieldHasDefault(definition, field, bytes)) continue;
    int rc = AddAttribute(w, static_cast<uint32_t>(i), kAttrKindWidgetField, bytes,
                          static_cast<uint32_t>(field.size));
    if (rc != 0) return rc;
  }
  return 0;
}

int send_widget_attributes(svgml* view, ViewOpWriter& w, uint32_t handle,
                           const pruliwidgetattribute* attributes, uint32_t count) {
  for (uint32_t i = 0; attributes != nullptr && i < count; ++i) {
    const pruliwidgetattribute& attribute = attributes[i];
    // This flag says whether the table row is in use; the check further down asks whether this
    // element has a value for it. Skipped rows keep their number, as the row index is the
    // identifier that is sent.
    if (attribute.defined == 0) continue;
    uint32_t widget = 0;
    if (attribute.offset < 0 ||
        create_widget_specific_attr_handle(attribute.type, static_cast<uint32_t>(attribute.offset),
                                           0, i, 0, &widget) != 0) {
      return PRULI_REPORT(kPruliInvalid);
    }
    if (is_xml_elem_attribute_undefined(view, handle, widget)) continue;
    void* value = nullptr;
    uint32_t size = 0, datatype = 0;
    int rc = get_xml_elem_attribute(view, handle, widget, &value, &size, &datatype);
    if (rc != 0 || value == nullptr) return PRULI_REPORT(rc != 0 ? rc : kPruliInvalid);
    int styled = 0;
    is_xml_elem_attribute_styled(view, handle, widget, &styled);
    rc = AddAttribute(w, i, styled ? kAttrKindWidgetStyled : kAttrKindWidget, value, size);
    if (rc != 0) return rc;
  }
  return 0;
}

// Sends one element's content in a fixed order: attributes that shape the element, its fields,
// style declarations or widget data, the remaining attributes, and finally the spare text
// capacity. StartRecord must already have run for the element.
int SendElementAttributes(ViewOpWriter& w, svgml* view, uint32_t handle,
                          const pruliwidgetdefinition* widget) {
  uint32_t handles[kMaxAttributes];
  int count = 0;
  int rc = get_xml_elem_attribute_handles(view, handle, handles, kMaxAttributes, &count, 0);
  if (rc != 0) return PRULI_REPORT(rc);
  // The widget type, path data, the attribute type and the attribute
  // reference go first: the type sizes the receiving element's widget data
  // and the type and reference may change its form, which the other
  // attributes' places depend on.
  constexpr uint32_t kFirst[] = {kAttrWidgetType, kAttrPathData, kAttrId10, kAttrUseAttribute};
  // The outer loop runs over the wanted ids, so the order sent is that of kFirst and not the order
  // in which the element lists its handles.
  for (uint32_t id : kFirst) {
    for (int i = 0; i < count; ++i) {
      if (get_attribute_id(handles[i]) != id) continue;
      if (is_xml_elem_attribute_undefined(view, handle, handles[i])) continue;
      rc = id == kAttrPathData       ? SendPathData(w, view, handle, handles[i])
           : id == kAttrUseAttribute ? SendAttributeReference(w, view, handle, handles[i])
                                     : SendStoredAttribute(w, view, handle, handles[i]);
      if (rc != 0) return rc;
    }
  }
  uint8_t fields[kMaxFields + 1];
  int field_count = 0;
  rc = get_element_field_ids(view, handle, fields, sizeof(fields), &field_count);
  if (rc != 0) return PRULI_REPORT(rc);
  svgelement* record = get_svgelem(view, handle, nullptr);
  if (record == nullptr) return PRULI_REPORT(kPruliInvalid);
  const bool style = (record->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_STYLE;
  for (int i = 0; i < field_count; ++i) {
    // A field id of 0 is refused as invalid, while field 1 is left out without an error.
    if (fields[i] == 0) return PRULI_REPORT(kPruliInvalid);
    if (fields[i] == 1) continue;
    // For a style these three counts are already part of the packed buffer that SendStyleBuffer
    // sends, so they are not sent as fields as well.
    if (style && (fields[i] == kFieldStyleSelectorLength || fields[i] == kFieldStyleStringLength ||
                  fields[i] == kFieldStyleCount)) {
      continue;
    }
    if (style && fields[i] == kFieldStyleBuffer) {
      rc = SendStyleBuffer(w, get_svgelem(view, handle, nullptr));
      if (rc != 0) return rc;
      continue;
    }
    void* value = nullptr;
    uint32_t size = 0, datatype = 0;
    // A field that cannot be read or is empty is passed over and does not fail the element, unlike
    // an attribute whose value cannot be read.
    if (get_elem_field(view, handle, fields[i], &value, &size, &datatype) != 0 || size == 0)
      continue;
    rc = AddAttribute(w, fields[i], kAttrKindField, value, size);
    if (rc != 0) return rc;
  }
  // Declarations follow the fields because they refer by index to slots that arrive with the
  // style's buffer.
  if (style) {
    rc = SendStyleAttributes(w, get_svgelem(view, handle, nullptr));
    if (rc != 0) return rc;
  } else if (widget != nullptr) {
    rc = SendWidgetFields(w, view, handle, widget);
    if (rc == 0)
      rc = send_widget_attributes(view, w, handle, widget->attributes, widget->attribute_count);
    if (rc != 0) return rc;
  }
  const bool tspan = (record->type & SVGML_ELEM_TYPE_MASK) == kTspanType;
  for (int i = 0; i < count; ++i) {
    const uint32_t id = get_attribute_id(handles[i]);
    // These four went out in the first pass; sending them again here would repeat them after the
    // values that depend on them.
    if (id == kAttrPathData || id == kAttrId10 || id == kAttrUseAttribute ||
        id == kAttrWidgetType) {
      continue;
    }
    // The receiver sizes a widget's data from its type.
    if (id == kAttrDataSize && widget != nullptr) continue;
    if (id == kAttrTspanId108 && tspan) continue;
    if (is_xml_elem_attribute_undefined(view, handle, handles[i])) continue;
    rc = SendStoredAttribute(w, view, handle, handles[i]);
    if (rc != 0) return rc;
  }
  // The low six bits of the type select the kind. A tspan type of 0xC742E gives 46, which is none
  // of the three text kinds, so it gets no capacity value.
  const uint32_t kind = record->type & 0x3F;
  if (kind == kTextKind || kind == kTextArcKind || kind == kTextAreaKind)
    return SendTextCapacity(w, view, handle);
  return 0;
}

int SendElements(ViewOpWriter& w, svgml* view) {
  // Elements lie one after another, and each one's own_size leads to the next. The size check
  // below guarantees that the walk moves forward, since a size of 0 would otherwise repeat the
  // same element forever.
  for (uint32_t offset = view->first_offset; offset < view->end_offset;) {
    svgelement* element = get_svgml_elem_pointer(view, offset);
    if (element == nullptr || element->own_size < kSvgmlElemHeaderSize) {
      return PRULI_REPORT(kPruliInvalid);
    }
    const uint32_t type = element->type & SVGML_ELEM_TYPE_MASK;
    uint32_t owner = 0;
    // The view links parents by offset, but the peer is told the parent's element number. An
    // element without a parent is sent with owner 0.
    if (element->parent != SVGML_NO_OFFSET) {
      svgelement* parent = get_svgml_elem_pointer(view, element->parent);
      if (parent == nullptr) return PRULI_REPORT(kPruliInvalid);
      owner = parent->number;
    }
    uint32_t identifier = elem_type_to_identifier(type);
    if (identifier == 0 || identifier > 0xFF) return PRULI_REPORT(kPruliInvalid);
    const uint32_t handle = get_xml_elem_handle(view, offset);
    if (handle == 0) return PRULI_REPORT(kPruliInvalid);
    const pruliwidgetdefinition* widget = nullptr;
    // Checked before the record is started, so a widget that cannot travel leaves no half-written
    // record in the buffer.
    int rc = CheckedWidgetDefinition(view, handle, element, &widget);
    if (rc != 0) return rc;
    rc = StartRecord(w, element->number, owner, static_cast<uint8_t>(identifier));
    if (rc != 0) return rc;
    if (widget != nullptr) {
      // Written into the pending record and not into the buffer, which works because WriteRecord
      // copies the record later. Continuation records of the same element carry the version too.
      tivro_put16(w.record + 8, widget->version_major);
      tivro_put16(w.record + 10, widget->version_minor);
    }
    rc = SendElementAttributes(w, view, handle, widget);
    if (rc != 0) return rc;
    offset += element->own_size;
  }
  return 0;
}

}  // namespace

extern "C" {

// Sends the header unchanged but replaces the payload with a pattern of equal length, so the
// message keeps its framing while its content is corrupt. Messages without a payload pass through
// as they are. The caller's payload is not modified.
int fake_send_tivro_header_and_data(gluecontext* ctx, uint8_t* header, int header_length,
                                    const uint8_t* payload, int payload_length, int message_id,
                                    int type) {
  uint8_t* scrambled = nullptr;
  if (payload != nullptr && payload_length > 0) {
    scrambled = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocViewData, payload_length));
    if (scrambled == nullptr) return kPruliNoMemory;
    // The pattern is fixed and depends only on the position: it starts 35, 38, 41, reaches 254 at
    // index 73 and continues with 2 at index 74.
    for (int i = 0; i < payload_length; ++i)
      scrambled[i] = static_cast<uint8_t>((3 * i + 35) % 255);
    glueLogPrint(__FILE__, __LINE__, kDebug, nullptr,
                 "at %d in %s: written %d random bytes to data_buffer[]", 911,
                 "fake_send_tivro_header_and_data", payload_length);
  }
  int rc = send_tivro_header_and_data(ctx, header, header_length,
                                      scrambled != nullptr ? scrambled : payload, payload_length,
                                      message_id, type);
  if (scrambled != nullptr) glueFreeMemory(ctx, scrambled);
  return rc;
}

// Resets every counter and opens no record. The buffer stays the caller's to free and may be null
// as long as only messages without element records are sent; otherwise it must hold
// kViewModifyBufferSize bytes.
void view_op_writer_init(view_op_writer* w, gluecontext* ctx, tivro_send_function send,
                         uint8_t* buffer) {
  *w = view_op_writer{};
  w->ctx = ctx;
  w->send = send != nullptr ? send : send_tivro_header_and_data;
  w->buffer = buffer;
  w->capacity = kViewModifyBufferSize;
  w->record_at = -1;
}

int view_op_start_element(view_op_writer* w, uint32_t ein, uint32_t owner,
                          uint8_t type_identifier) {
  return StartRecord(*w, ein, owner, type_identifier);
}

// Goes through the heap twice: the first pass checks sizes and adds up the totals that the
// announcing message needs, the second sends the buffers. A malformed size is thus found before
// anything is sent.
int view_data_push(svgml* view, tivro_send_function send) {
  if (view == nullptr || view->ctx == nullptr || view->record == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = view->ctx;
  if (send == nullptr) send = send_tivro_header_and_data;
  uint32_t count = 0, total = 0, largest = 0;
  for (view_data_buffer* b = view->record->data_heap; b != nullptr; b = b->next) {
    if (b->size < kViewDataHeaderSize) return PRULI_REPORT(kPruliInvalid);
    count++;
    total += b->size;
    if (b->size > largest) largest = b->size;
  }
  // A view without data is not an error, and the peer receives no message about it.
  if (count == 0 || total == 0) {
    if (Traced(ctx, kTraceViewData)) {
      OFFLOAD_LOG(kDebug, "No view data for %s", view->record->path);
    }
    return 0;
  }
  ViewOpWriter w;
  view_op_writer_init(&w, ctx, send, nullptr);
  // The announcement and all buffers share this id, which ties them together as one transfer.
  const int id = get_tivro_message_id(ctx);
  const char* path = view->record->path;
  const int path_length = static_cast<int>(pruli_strlen(path)) + 1;
  uint8_t specific[12];
  tivro_put32(specific, static_cast<uint32_t>(path_length));
  tivro_put32(specific + 4, total);
  tivro_put32(specific + 8, count);
  int rc = SendWith(w, TIVRO_VIEW_DATA, id, specific, sizeof(specific),
                    reinterpret_cast<const uint8_t*>(path), path_length);
  if (rc != 0) return PRULI_REPORT(kPruliInvalid);
  // One scratch block of the largest size serves all buffers in turn.
  auto* wire =
      static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocViewData, static_cast<int>(largest)));
  if (wire == nullptr) return PRULI_REPORT(kPruliNoMemory);
  for (view_data_buffer* b = view->record->data_heap; b != nullptr && rc == 0; b = b->next) {
    // Clears what the previous buffer left in the header area, so header bytes not set below go
    // out as zero.
    pruli_memset(wire, 0, kViewDataHeaderSize);
    // The next pointer has no meaning outside this process, so only whether another buffer follows
    // is sent, as 1 or 0.
    tivro_put32(wire + kViewDataWireNextAt, b->next != nullptr ? 1u : 0u);
    tivro_put32(wire + kViewDataWireSizeAt, b->size);
    tivro_put32(wire + kViewDataWireTableAt, b->table_offset);
    tivro_put16(wire + kViewDataWireEntriesAt, b->entry_count);
    tivro_put16(wire + kViewDataWireUnusedAt, b->unused_count);
    tivro_put16(wire + kViewDataWireFreeAt, b->free_head);
    tivro_put16(wire + kViewDataWireUsedAt, b->used_head);
    tivro_put16(wire + kViewDataWireSearchAt, b->search_start);
    // The body is copied as it is. The buffer's size includes its header, hence the subtraction,
    // which the first pass keeps from going negative.
    pruli_memcpy(wire + kViewDataHeaderSize,
                 reinterpret_cast<const uint8_t*>(b) + kViewDataHeaderSize,
                 static_cast<int>(b->size) - kViewDataHeaderSize);
    uint8_t size[4];
    tivro_put32(size, b->size);
    rc = SendWith(w, TIVRO_VIEW_DATA_BUFFER, id, size, sizeof(size), wire,
                  static_cast<int>(b->size));
  }
  glueFreeMemory(ctx, wire);
  return rc != 0 ? PRULI_REPORT(kPruliInvalid) : 0;
}

int add_attribute_to_view_op(view_op_writer* w, uint32_t identifier, uint32_t kind,
                             const void* value, uint32_t length) {
  return AddAttribute(*w, identifier, kind, value, length);
}

// Callers that build operations themselves must end with this call, because a partly filled buffer
// is otherwise never sent.
int view_op_finish_buffer(view_op_writer* w) { return FinishBuffer(*w); }

int send_view(svgml* view, tivro_send_function send) {
  if (view == nullptr || view->ctx == nullptr || view->record == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = view->ctx;
  if (send == nullptr) {
    offload_context* offload = offload_get_context(ctx);
    // Corruption applies only when the caller gave no send function and the offload context asks
    // for it; an explicit function is used as it is.
    send = offload != nullptr && hipower_is_force_offload_svgml_corruption(offload)
               ? fake_send_tivro_header_and_data
               : send_tivro_header_and_data;
  }
  ViewOpWriter w;
  // The writer starts without a buffer, as the start operation, blobs and view data do not need
  // one. It is allocated just before the element walk, the first step that writes records.
  view_op_writer_init(&w, ctx, send, nullptr);
  int rc = SendViewOp(w, kViewOpStartModify);
  if (rc != 0) return rc;
  const char* path = view->record->path;
  rc = SendBlob(w, kBlobPath, static_cast<int>(pruli_strlen(path)) + 1, path, 1);
  if (rc != 0) return rc;
  uint8_t handle[4];
  tivro_put32(handle, view->record->view_handle);
  rc = SendBlob(w, kBlobHandle, 4, handle, 1);
  if (rc != 0) return rc;
  const svgml_name_buffer& names = view->record->names;
  // Only names held in the RAM part are sent, so a name buffer that also has a ROM part is
  // refused.
  if (names.rom_size != 0) return PRULI_REPORT(kPruliInvalid);
  if (names.ram_used > 0) {
    rc = SendBlob(w, kBlobLocalNames, static_cast<int>(names.ram_used), names.ram, 1);
    if (rc != 0) return rc;
  }
  if (view->record->bytecode != nullptr && view->record->bytecode_size > 0) {
    rc = SendBlob(w, kBlobBytecode, static_cast<int>(view->record->bytecode_size),
                  view->record->bytecode, kBlobBytecodeVersion);
    if (rc != 0) return rc;
  }
  rc = view_data_push(view, send);
  if (rc != 0) return rc;
  w.buffer = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocViewData, kViewModifyBufferSize));
  if (w.buffer == nullptr) return PRULI_REPORT(kPruliNoMemory);
  // Handles created during the walk are released together at this mark, whether the walk succeeded
  // or failed.
  const uint32_t mark = create_temporary_handle_stack(ctx);
  rc = SendElements(w, view);
  // Sends the last, usually partly filled buffer. After a failed walk the pending content is
  // dropped instead, and the end operation below is not sent either.
  if (rc == 0) rc = FinishBuffer(w);
  delete_temporary_handle_stack(ctx, mark);
  glueFreeMemory(ctx, w.buffer);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Offload failed with rc = %d", rc);
    return rc;
  }
  OFFLOAD_LOG(kInfo, "Sent %d elements and %d attributes.", w.elements, w.attributes);
  OFFLOAD_LOG(
      kInfo,
      "Stats: header bytes %d, data bytes %d, total bytes %d, wasted bytes %d, n messages %d",
      w.header_bytes, w.data_bytes, w.header_bytes + w.data_bytes, w.wasted, w.messages);
  return SendViewOp(w, kViewOpEndModify);
}

int handle_direct_attribute_update(svgml* view, uint32_t element, uint32_t attribute,
                                   const char* value) {
  if (view == nullptr || element == 0 || attribute == 0 || value == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = view->ctx;
  svgelement* record = get_svgelem(view, element, nullptr);
  if (ctx == nullptr || record == nullptr) return PRULI_REPORT(kPruliInvalid);
  const uint32_t id = get_attribute_id(attribute);
  OFFLOAD_LOG(kDebug, "handle direct attribute update ein: %d attr: %d value: %s",
              static_cast<int>(record->number), static_cast<int>(id), value);
  // An attribute with change actions is sent between a start and a ready push, so the peer gets it
  // as a whole update. An empty value takes the plain path below.
  if (has_change_actions(attribute) && value[0] != 0) {
    int rc = update_start_push(ctx);
    OFFLOAD_LOG(kDebug, "Started updating text-buffer attribute %s",
                get_attr_name_by_handle(attribute, "?"));
    // Only the low 13 bits of the attribute handle are sent; a handle of 0x12345 becomes 0x345.
    if (rc == 0) rc = send_attribute_value(ctx, record->number, attribute & 0x1FFF, value);
    if (rc != 0) OFFLOAD_LOG(kError, "Failed to send attribute value for text-buffer attribute");
    // Pushed even if the start or the value failed, so that an update once started is also ended.
    // Success needs all three steps to return 0.
    int ready = update_ready_push(ctx);
    if (rc == 0 && ready == 0) {
      OFFLOAD_LOG(kDebug, "Finished updating text-buffer attribute");
      return 0;
    }
    return PRULI_REPORT(kPruliInvalid);
  }
  int rc = send_attribute_value(ctx, record->number, attribute & 0x1FFF, value);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

}  // extern "C"
