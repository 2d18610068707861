// The element type table as the document model uses it (tag types, tag
// names, record sizes, own length attributes) and the reset of a record.
#include "svgml/svgml_elem.h"

#include <string.h>

#include "prulilib/prulilib.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"

using namespace svgml_detail;

namespace {

// The array bound of kTypes, so a row short of this count leaves a zeroed entry with size 0. The
// number is stored in six bits, so the tables can't grow past 63 types.
constexpr int kTypeCount = 49;
// Attribute ids as they appear in the low byte of an own attribute handle; StringCapacity and
// ResetOwnValues give these two special treatment.
constexpr uint32_t kAttrHref = 59;
constexpr uint32_t kAttrEasing = 31;

// One row per type number. A type word finds its row by its low six bits alone, through TypeOf, so
// row order is part of the record format. Row 32 (textarea) carries the tag type of row 31, so no
// tag type leads back to it; only identifier 32 reaches it.
struct ElementType {
  const char* tag;  // null for the internal types
  uint32_t tag_type;
  uint16_t size;
  // Only the first length_count entries of lengths mean anything; the rest are zero.
  uint8_t length_count;
  uint16_t lengths[10];
};

// Expands to two initializers, the count and the offsets, so it fills both length fields of a row.
// Every row using it has number 7, 21, 24, 27, 28, 34, 48 or 49, the same set that
// is_viewport_element_type lists.
#define VIEWPORT_LENGTHS \
  6, { 136, 148, 112, 124, 160, 172 }
#define NO_LENGTHS \
  0, {}

// Indexed by type number - 1.
constexpr ElementType kTypes[kTypeCount] = {
    {"a", 0x21401, 172, NO_LENGTHS},
    {"animate", 0x80F02, 116, NO_LENGTHS},
    {"animateColor", 0x80F03, 116, NO_LENGTHS},
    {"animateTransform", 0x80F04, 244, NO_LENGTHS},
    {"arc", 0x23405, 168, 6, {84, 96, 108, 120, 132, 144}},
    {"audio", 0xA0506, 220, NO_LENGTHS},
    {"canvas", 0x27407, 252, VIEWPORT_LENGTHS},
    {"circle", 0x23408, 124, 3, {84, 96, 108}},
    {"defs", 0x01409, 36, NO_LENGTHS},
    {"feBlur-deprecated", 0x0040A, 28, NO_LENGTHS},
    {"file", 0x8140B, 168, NO_LENGTHS},
    {"filter-deprecated", 0x8040C, 28, NO_LENGTHS},
    {"g", 0x2740D, 184, NO_LENGTHS},
    {"gradientArc", 0x3340E, 232, 10, {148, 160, 172, 184, 196, 208, 84, 96, 108, 120}},
    {"gradientRect", 0x3340F, 204, 8, {148, 160, 172, 184, 84, 96, 108, 120}},
    {"image", 0x23410, 284, 4, {84, 96, 108, 120}},
    {"keymap", 0xA1411, 40, NO_LENGTHS},
    {"line", 0x23412, 136, 4, {84, 96, 108, 120}},
    {"link", 0x81413, 164, NO_LENGTHS},
    {"manifest", 0x81414, 164, NO_LENGTHS},
    {"mask", 0x87415, 252, VIEWPORT_LENGTHS},
    {"path", 0x23416, 104, NO_LENGTHS},
    {"rect", 0x23417, 160, 6, {84, 96, 108, 120, 132, 144}},
    {"section", 0x27418, 252, VIEWPORT_LENGTHS},
    {"set", 0x81419, 716, NO_LENGTHS},
    {"style", 0x8001A, 156, NO_LENGTHS},
    {"svg", 0x2741B, 252, VIEWPORT_LENGTHS},
    {"symbol", 0x8741C, 252, VIEWPORT_LENGTHS},
    {"text", 0x6F41D, 204, 5, {112, 124, 136, 148, 180}},
    {"textArc", 0x6F41E, 228, 7, {112, 124, 136, 148, 180, 192, 204}},
    {"textArea", 0x6F41F, 200, 4, {112, 124, 136, 148}},
    {"textarea", 0x6F41F, 200, 4, {112, 124, 136, 148}},
    {"transform", 0x80521, 128, NO_LENGTHS},
    {"use", 0x27422, 252, VIEWPORT_LENGTHS},
    {"var", 0xA0423, 32, NO_LENGTHS},
    {nullptr, 0x80D24, 96, NO_LENGTHS},
    {nullptr, 0x80F25, 116, NO_LENGTHS},
    {nullptr, 0x80F26, 108, NO_LENGTHS},
    {nullptr, 0x80F27, 148, 3, {96, 108, 120}},
    {nullptr, 0x80F28, 108, NO_LENGTHS},
    {nullptr, 0x80F29, 116, NO_LENGTHS},
    {nullptr, 0x80D2A, 116, NO_LENGTHS},
    {nullptr, 0x80D2B, 148, NO_LENGTHS},
    {nullptr, 0x80D2C, 244, NO_LENGTHS},
    {nullptr, 0x2342D, 144, 4, {84, 96, 108, 120}},
    {nullptr, 0xC742E, 120, NO_LENGTHS},
    {nullptr, 0x0042F, 28, NO_LENGTHS},
    {nullptr, 0x07430, 252, VIEWPORT_LENGTHS},
    {nullptr, 0x27431, 252, VIEWPORT_LENGTHS},
};

#undef VIEWPORT_LENGTHS
#undef NO_LENGTHS

// Covers all 64 values of the masked type number, so RecordSizeOf can index without a range check.
// Number 0 and numbers 50 to 63 get the header size; rect, number 23, gets 160.
constexpr RecordSizeTable MakeRecordSizes() {
  RecordSizeTable sizes{};
  for (uint32_t number = 0; number < 64; number++) {
    sizes.by_number[number] =
        number >= 1 && number <= kTypeCount ? kTypes[number - 1].size : uint16_t{kSvgmlElemHeaderSize};
  }
  return sizes;
}

// kResetRecords: for each type, by number - 1, the bytes ComputeReset leaves
// in a record of the type's own size (its header's type word, parent and
// sizes are the record's own).
#include "svgml/svgml_reset_records.inc"

}  // namespace

// Built from kTypes at compile time.
constinit const RecordSizeTable svgml_detail::kRecordSizes = MakeRecordSizes();

namespace {

// Tag names of types 1-35 in byte order, for the binary search.
struct TagEntry {
  const char* name;
  uint32_t tag_type;
};
// The order is by unsigned byte, with capitals before small letters: textArc, textArea, textarea.
// parse_xml_elem_tag_type halves this range, so a name put out of order may never be found.
const TagEntry kTagsSorted[] = {
    {"a", 0x21401},
    {"animate", 0x80F02},
    {"animateColor", 0x80F03},
    {"animateTransform", 0x80F04},
    {"arc", 0x23405},
    {"audio", 0xA0506},
    {"canvas", 0x27407},
    {"circle", 0x23408},
    {"defs", 0x01409},
    {"feBlur-deprecated", 0x0040A},
    {"file", 0x8140B},
    {"filter-deprecated", 0x8040C},
    {"g", 0x2740D},
    {"gradientArc", 0x3340E},
    {"gradientRect", 0x3340F},
    {"image", 0x23410},
    {"keymap", 0xA1411},
    {"line", 0x23412},
    {"link", 0x81413},
    {"manifest", 0x81414},
    {"mask", 0x87415},
    {"path", 0x23416},
    {"rect", 0x23417},
    {"section", 0x27418},
    {"set", 0x81419},
    {"style", 0x8001A},
    {"svg", 0x2741B},
    {"symbol", 0x8741C},
    {"text", 0x6F41D},
    {"textArc", 0x6F41E},
    {"textArea", 0x6F41F},
    {"textarea", 0x6F41F},
    {"transform", 0x80521},
    {"use", 0x27422},
    {"var", 0xA0423},
};

// Internal fields served to the peer link, by id.
struct ElementField {
  const char* name;  // null: never served
  uint16_t offset;
  uint16_t size;  // 0: the style buffer's size
  uint32_t datatype;
  // Each served row sets either tag_type or class_mask and leaves the other 0. A class mask serves
  // the field on every type with one of those bits; a tag type serves it on that type, or on the
  // whole viewport family if it is a viewport type.
  uint32_t tag_type;
  uint32_t class_mask;
};
// The index is the field id, so the empty rows 7, 11 and 17 hold the ids after them in place.
// ResetOwnValues also counts on ids 23 to 34 being the final values of the animations; a row
// inserted before them would shift that range.
const ElementField kFields[SVGML_ELEM_FIELD_MAX + 1] = {
    {nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0},
    {"timing.loop_count", 82, 2, 0, 0, SVGML_CLASS_TIMING},
    {"timing.state", 85, 1, 0, 0, SVGML_CLASS_TIMING},
    {"timing.flags", 86, 1, 0, 0, SVGML_CLASS_TIMING},
    {"timing.start", 32, 8, 0, 0, SVGML_CLASS_TIMING},
    {"timing.stop", 40, 8, 0, 0, SVGML_CLASS_TIMING},
    {nullptr, 0, 0, 0, 0, 0},
    {"section.widget_name", 208, 2, SVGML_FIELD_NAME, SVGML_TYPE_SECTION, 0},
    {"section.flags", 231, 1, 0, SVGML_TYPE_SECTION, 0},
    {"section.particle_handle", 232, 1, 0, SVGML_TYPE_SECTION, 0},
    {nullptr, 0, 0, 0, 0, 0},
    {"transform.expression_uint64_t", 88, 8, 0, 0x80521, 0},
    {"tspan.buffer_offset", 106, 2, 0, 0, SVGML_CLASS_SPAN},
    {"tspan.length", 108, 2, 0, 0, SVGML_CLASS_SPAN},
    {"text.text_update_time", 160, 4, 0, 0, SVGML_CLASS_TEXT},
    {"text.flags", 178, 1, 0, 0, SVGML_CLASS_TEXT},
    {nullptr, 0, 0, 0, 0, 0},
    {"style.selector_length", 20, 2, 0, SVGML_TYPE_STYLE, 0},
    {"style.string_buffer_length", 22, 2, 0, SVGML_TYPE_STYLE, 0},
    {"style.num_attributes", 26, 1, 0, SVGML_TYPE_STYLE, 0},
    {"style.specificity", 24, 2, 0, SVGML_TYPE_STYLE, 0},
    {"style.buffer", 32, 0, 0, SVGML_TYPE_STYLE, 0},
    {"animate.final_value", 108, 4, SVGML_FIELD_INT, 0x80F02, 0},
    {"animate_enum.final_value", 91, 1, SVGML_FIELD_ENUM, 0x80D24, 0},
    {"animate_short.final_value", 102, 2, SVGML_FIELD_SHORT, 0x80F28, 0},
    {"animate_float.final_value", 108, 4, SVGML_FIELD_FLOAT, 0x80F29, 0},
    {"animate_color.final_value", 108, 4, SVGML_FIELD_COLOR, 0x80F03, 0},
    {"animate_fixed.final_value", 108, 4, SVGML_FIELD_FIXED, 0x80F25, 0},
    {"animate_shortfixed.final_value", 102, 2, SVGML_FIELD_SHORTFIXED, 0x80F26, 0},
    {"animate_length.final_value", 132, 12, SVGML_FIELD_LENGTH, 0x80F27, 0},
    {"animate_transform.final_value", 204, 36, 0, 0x80F04, 0},
    {"animate_translate.final_value", 204, 36, SVGML_FIELD_TRANSLATE, 0x80D2C, 0},
    {"animate_rotate.final_value", 108, 4, SVGML_FIELD_FIXED, 0x80D2A, 0},
    {"animate_scale.final_value", 132, 12, SVGML_FIELD_SCALE, 0x80D2B, 0},
    {"textarea.text_height", 184, 2, 0, 0x6F41F, 0},
};

// Looks at the type number only and ignores the class bits, so a type word with extra flags still
// finds its row. Number 0 and numbers above 49 give null.
const ElementType* TypeOf(uint32_t type) {
  uint32_t number = type & 0x3F;
  if (number < 1 || number > kTypeCount) return nullptr;
  return &kTypes[number - 1];
}

bool FieldBelongs(const ElementField& field, uint32_t tag_type) {
  if (field.name == nullptr) return false;
  if (field.class_mask != 0 && (tag_type & field.class_mask) != 0) return true;
  if (field.tag_type == 0) return false;
  if (field.tag_type == tag_type) return true;
  // All viewport types share one record layout for these fields, so the section rows also serve
  // canvas, svg, symbol, use and the others.
  return is_viewport_element_type(field.tag_type) && is_viewport_element_type(tag_type);
}

// The buffer holds the selector, the strings and 8 bytes per attribute: with a selector length of
// 5, a string length of 11 and 2 attributes it is 5 + 11 + 16 = 32 bytes.
uint32_t StyleBufferSize(const svgelement* style) {
  return Read16(style, 20) + Read16(style, 22) + 8u * Read8(style, 26);
}

// The field's place in the record, when it belongs to the element and lies
// inside it.
bool FieldInRecord(const ElementField& field, const svgelement* element, uint32_t* out_size) {
  if (!FieldBelongs(field, TagType(element))) return false;
  uint32_t size = field.size != 0 ? field.size : StyleBufferSize(element);
  // The style buffer's size comes from counts stored in the record, so it has to be checked
  // against the record's end. At offset 32 in a 156-byte style record, at most 124 bytes pass.
  if (field.offset + size > element->own_size) return false;
  *out_size = size;
  return true;
}

// Capacity of a string slot of the type's own attributes.
uint32_t StringCapacity(const svgelement* element, uint32_t handle) {
  // A handle packs the attribute id in bits 0-7, the datatype in bits 8-12 and the record offset
  // in bits 16-24. For example, 0x0054073B reads as id 59, datatype 7, offset 84.
  uint32_t id = handle & 0xFF;
  uint32_t offset = handle >> 16 & 0x1FF;
  if (id == 252) return 40;
  if (id == 253) return 512;
  if (id == kAttrHref) return 128;
  return element->own_size - offset;  // a text buffer runs to the end of the record
}

// Undefined values of the type's own attributes and its internal fields.
void ResetOwnValues(svgelement* element) {
  // Writes here are not checked against own_size. ComputeReset calls this last, after it has
  // confirmed that the record has its type's exact size, and values set here replace those of the
  // class groups.
  auto* bytes = reinterpret_cast<uint8_t*>(element);
  uint32_t tag_type = TagType(element);
  uint32_t number = tag_type & 0x3F;
  const uint32_t* own = nullptr;
  int count = get_svgelem_own_attribute_handles(nullptr, element, &own);
  for (int i = 0; i < count; i++) {
    uint32_t handle = own[i];
    uint32_t offset = handle >> 16 & 0x1FF;
    uint32_t datatype = handle >> 8 & 0x1F;
    uint32_t id = handle & 0xFF;
    if (id == kAttrEasing && (tag_type & SVGML_CLASS_EASING) == 0) continue;
    // Enum and any values keep the 0x80 bytes that ComputeReset filled the record with.
    if (datatype == SVGML_DT_ENUM || datatype == SVGML_DT_ANY) continue;
    if (datatype == SVGML_DT_STRING) {
      uint32_t capacity = StringCapacity(element, handle);
      // The whole slot is zeroed first, because the 1 stored next lies inside it, in its second
      // byte.
      SetBytes(bytes + offset, 0, static_cast<int>(capacity));
      Write8(element, offset + 1, 1);
      continue;
    }
    const svgml_datatype* type = get_svgml_datatype(datatype);
    CopyBytes(bytes + offset, type->undefined_value, static_cast<int>(type->size));
  }
  // Final values of the animations take the undefined value of their datatype.
  for (int id = 23; id <= 34; id++) {
    const ElementField& field = kFields[id];
    // Picks the single row that matches this type. An enum final value stays at the 0x80 fill, and
    // the row without a datatype, animateTransform's, is covered by the word loop further down.
    if (field.tag_type != tag_type || field.datatype == 0 || field.datatype == SVGML_FIELD_ENUM) continue;
    const svgml_datatype* type = get_svgml_datatype(field.datatype);
    // The smaller of the two sizes is copied, so the write stays inside the field and the read
    // inside the undefined value.
    uint32_t size = field.size < type->size ? field.size : type->size;
    CopyBytes(bytes + field.offset, type->undefined_value, static_cast<int>(size));
  }
  // The viewport types share these offsets and have no case in the switch below, hence the early
  // return.
  if (is_viewport_element_type(tag_type)) {
    Write16(element, 218, 0);
    Write16(element, 222, 0);
    Write16(element, kSvgmlWidgetNameOffset, 0);
    Write8(element, 231, 0);
    Write32(element, 192, SVGML_NO_OFFSET);
    Write32(element, 244, SVGML_NO_OFFSET);
    Write32(element, 108, 0);
    return;
  }
  switch (number) {
    case 1:  // a
      Write32(element, 164, 0);
      break;
    case 4:  // animateTransform: its value slots have no datatype yet
      // Writes the 36 words from offset 96 up to 240, which takes in the final value at 204 to
      // 239.
      for (uint32_t at = 96; at < 240; at += 4) Write32(element, at, SVGML_NO_OFFSET);
      break;
    case 16:  // image
      Write32(element, 132, SVGML_NO_OFFSET);
      break;
    case 26:  // style
      // Clears offsets 18 to 26, including the selector length, string length, specificity and
      // attribute count, so StyleBufferSize gives 0 for a fresh style. The 124 bytes cleared from
      // offset 32 reach exactly to the end of the 156-byte record.
      memset(bytes + 18, 0, 9);
      Write32(element, kSvgmlStyleLinkOffset, SVGML_NO_OFFSET);
      memset(bytes + 32, 0, 124);
      break;
    case 31:  // textArea
      Write16(element, 184, 0x8000);
      break;
    case 33:  // transform
      memset(bytes + 108, 0, 20);
      Write32(element, 88, 0);
      break;
    case 35:  // var
      Write32(element, 24, SVGML_NO_OFFSET);
      Write16(element, kSvgmlVarBindingOffset, 0);
      break;
    case 46:  // tspan
      Write8(element, 119, 0);
      Write8(element, 117, 0);
      Write8(element, 118, 0);
      // Replaces the zeros that the span group in ComputeReset has just stored at 106 and 108. The
      // other span types, such as text, keep those zeros.
      Write16(element, 106, 0x8000);
      Write16(element, 108, 0x8000);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" {

// Tests the type number only; the class bits are not compared with the table.
int is_valid_element_type(uint32_t type) { return TypeOf(type) != nullptr ? 1 : 0; }

int is_viewport_element_type(uint32_t type) {
  switch (type & 0x3F) {
    case 7:
    case 21:
    case 24:
    case 27:
    case 28:
    case 34:
    case 48:
    case 49:
      return 1;
    default:
      return 0;
  }
}

// An unknown type yields the header size, not 0, so this result can't be used to tell whether a
// type exists.
uint32_t get_svgelem_struct_size_for_type(uint32_t type) { return RecordSizeOf(type); }

const char* xml_elem_tag_type_to_tag_name(uint32_t type) {
  uint32_t number = type & 0x3F;
  // The internal animation types have a null tag in the table, so these ranges must be handled
  // before the lookup. Types 45 to 49 still return null; svgml_elem_type_to_tag_name names three
  // of them.
  if (number >= 36 && number <= 41) return "animate";
  if (number >= 42 && number <= 44) return "animateTransform";
  const ElementType* entry = TypeOf(type);
  return entry != nullptr ? entry->tag : nullptr;
}

// Binary search over kTagsSorted. The name needs no terminator, as only length bytes are read. For
// "g" the probes are line (17), defs (8) and g (12), which returns 0x2740D.
uint32_t parse_xml_elem_tag_type(const char* name, int length) {
  if (name == nullptr || length <= 0) return SVGML_NO_OFFSET;
  int low = 0;
  int high = static_cast<int>(sizeof(kTagsSorted) / sizeof(kTagsSorted[0])) - 1;
  // Compared as unsigned bytes, to agree with the table's order for bytes of 0x80 and above too.
  const auto* key = reinterpret_cast<const uint8_t*>(name);
  while (low <= high) {
    int middle = (low + high) / 2;
    const auto* tag = reinterpret_cast<const uint8_t*>(kTagsSorted[middle].name);
    int tag_length = static_cast<int>(__builtin_strlen(kTagsSorted[middle].name));
    int common = tag_length < length ? tag_length : length;
    int order = 0;
    for (int i = 0; i < common && order == 0; i++) order = static_cast<int>(key[i]) - static_cast<int>(tag[i]);
    // With an equal common part the shorter name sorts first: "text" against "textArc" gives 4 - 7
    // = -3 and the search goes lower. This also keeps a mere prefix from matching.
    if (order == 0) order = length - tag_length;
    if (order == 0) return kTagsSorted[middle].tag_type;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return SVGML_NO_OFFSET;
}

const char* svgml_elem_type_to_tag_name(svgml* view, uint32_t handle) {
  if (view == nullptr) return SVGML_FAIL(kPruliInvalid), nullptr;
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid), nullptr;
  uint32_t tag_type = TagType(element);
  if (tag_type == SVGML_TYPE_USEMASK) return "usemask";
  if (tag_type == 0xC742E) return "tspan";
  if (tag_type == SVGML_TYPE_WIDGET) {
    // The name is a 16-bit value at offset 208, so a record shorter than 210 bytes has none to
    // read.
    if (element->own_size < kSvgmlWidgetNameOffset + 2) return nullptr;
    return get_svgml_name(view, Read16(element, kSvgmlWidgetNameOffset));
  }
  return xml_elem_tag_type_to_tag_name(tag_type);
}

uint32_t elem_type_to_identifier(uint32_t type) {
  if (TypeOf(type) == nullptr) return SVGML_FAIL(kPruliInvalid), 0;
  return type & 0x3F;
}

// Identifier 0 is reported as a failure, while one above 49 just returns 0. Identifier 32 returns
// 0x6F41F, which elem_type_to_identifier turns into 31, so that one does not survive a round trip.
uint32_t elem_identifier_to_type(uint32_t identifier) {
  if (identifier == 0) return SVGML_FAIL(kPruliInvalid), 0;
  if (identifier > static_cast<uint32_t>(kTypeCount)) return 0;
  return kTypes[identifier - 1].tag_type;
}

int get_element_field_ids(svgml* view, uint32_t handle, uint8_t* ids, int capacity, int* out_count) {
  // Cleared before any check, so every failure with a valid out_count leaves a count of 0, even if
  // some ids were already stored.
  if (out_count != nullptr) *out_count = 0;
  if (ids == nullptr || out_count == nullptr) return SVGML_FAIL(kPruliInvalid);
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  int count = 0;
  for (int id = 0; id <= SVGML_ELEM_FIELD_MAX; id++) {
    // Asks only whether the field belongs to the type. get_elem_field also checks the record's
    // size, so it can refuse a listed id on a short record.
    if (!FieldBelongs(kFields[id], TagType(element))) continue;
    // One entry of ids is always left unused: capacity 4 holds three ids, and a fourth match fails
    // the call.
    if (count + 1 >= capacity) return SVGML_FAIL(kPruliInvalid);
    ids[count++] = static_cast<uint8_t>(id);
  }
  *out_count = count;
  return 0;
}

// On success out_pointer points into the element's own record, not to a copy, so writes through it
// change the element. The outputs are set only on success.
int get_elem_field(svgml* view, uint32_t handle, int id, void** out_pointer, uint32_t* out_size,
                   uint32_t* out_datatype) {
  if (out_pointer == nullptr || out_size == nullptr || out_datatype == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (id < 2 || id > SVGML_ELEM_FIELD_MAX) return SVGML_FAIL(kPruliInvalid);
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  const ElementField& field = kFields[id];
  uint32_t size = 0;
  if (!FieldInRecord(field, element, &size)) return SVGML_FAIL(kPruliInvalid);
  *out_pointer = reinterpret_cast<uint8_t*>(element) + field.offset;
  *out_size = size;
  *out_datatype = field.datatype;
  return 0;
}

// The size must match the field exactly. For style.buffer the expected size comes from the lengths
// and attribute count already in the record, so those fields have to be set before the buffer.
int set_element_field(svgml* view, uint32_t handle, int id, const void* bytes, uint32_t size) {
  if (id < 2) return SVGML_FAIL(kPruliInvalid);
  if (id > SVGML_ELEM_FIELD_MAX || kFields[id].name == nullptr) return kPruliNotSupported;
  if (bytes == nullptr) return SVGML_FAIL(kPruliInvalid);
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  const ElementField& field = kFields[id];
  uint32_t field_size = 0;
  if (!FieldInRecord(field, element, &field_size) || size != field_size) return kPruliInvalid;
  uint8_t* place = reinterpret_cast<uint8_t*>(element) + field.offset;
  CopyBytes(place, bytes, static_cast<int>(size));
  if (field.datatype == SVGML_FIELD_NAME) {
    uint16_t name = Read16(place, 0);
    // The check runs on the value already copied into the record. An invalid name is replaced by
    // 0, so after this failure the previous name is gone.
    if (!validate_svgml_name(view, name)) {
      Write16(place, 0, 0);
      char message[96];
      pruli_snprintf(message, sizeof(message), "Attempted to set a name that is not valid '%d' for field '%s'", name,
                     field.name);
      PRULI_LOG_ERROR(kPruliInvalid, message, nullptr);
      return kPruliInvalid;
    }
  }
  return 0;
}

uint32_t calculate_style_elem_buffer_size(const svgelement* style) {
  if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE) return SVGML_FAIL(kPruliInvalid), 0;
  return StyleBufferSize(style);
}

int check_svgml_elems(void) { return 0; }

// The offsets point into the static type table and stay valid for the whole run. For an unknown
// type out_offsets is left untouched, so only the returned count says whether it may be read.
int get_svgelem_length_offsets(uint32_t type, const uint16_t** out_offsets) {
  const ElementType* entry = TypeOf(type);
  if (entry == nullptr || out_offsets == nullptr) return 0;
  *out_offsets = entry->lengths;
  return entry->length_count;
}

int reset_xml_elem(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  return ResetRecord(element);
}

}  // extern "C"

// Works in layers: 0x80 over the whole record, then the styled marks, then one group per class
// bit, then the type's own values. A failure at the size check leaves the record partly reset.
int svgml_detail::ComputeReset(svgelement* element) {
  uint32_t own = element->own_size;
  if (own < kSvgmlElemHeaderSize) return SVGML_FAIL(kPruliInvalid);
  uint32_t type = element->type;
  uint32_t parent = element->parent;
  // The fill also covers the header, which is why own size, type and parent are read beforehand
  // and written back right after.
  SetBytes(element, 0x80, static_cast<int>(own));
  element->type = type;
  element->parent = parent;
  element->subtree_size = own;
  element->own_size = static_cast<uint16_t>(own);
  uint32_t tag_type = type & SVGML_ELEM_TYPE_MASK;
  // A record with tag type 0 counts as reset with just its header and the fill; any other unknown
  // type number fails.
  if (!is_valid_element_type(tag_type)) return tag_type == 0 ? 0 : SVGML_FAIL(kPruliInvalid);
  auto* bytes = reinterpret_cast<uint8_t*>(element);
  // Stores that would pass the end of a short record are skipped; such a
  // record is refused below once the groups are written.
  auto put16 = [&](uint32_t at, uint16_t value) {
    if (at + 2 <= own) Write16(element, at, value);
  };
  auto put32 = [&](uint32_t at, uint32_t value) {
    if (at + 4 <= own) Write32(element, at, value);
  };
  auto put = [&](uint32_t at, const void* value, uint32_t size) {
    if (at + size <= own) CopyBytes(bytes + at, value, static_cast<int>(size));
  };
  auto fill = [&](uint32_t at, uint8_t value, uint32_t size) {
    if (at + size <= own) SetBytes(bytes + at, value, static_cast<int>(size));
  };
  // The list holds at most 8 offsets and ends early at a 0; one byte is cleared at each.
  const uint16_t* marks = get_svgelem_styled_mark_bytes(tag_type);
  for (int i = 0; i < 8 && marks[i] != 0; i++) fill(marks[i], 0, 1);
  // The bit pattern of a quiet NaN in a 32-bit float, stored as a word where a float value starts
  // out unset.
  static const uint32_t kNaN = 0x7FC00000u;
  const void* undefined_length = get_svgml_datatype(SVGML_DT_LENGTH)->undefined_value;
  if ((tag_type & SVGML_CLASS_IDENTITY) != 0) {
    element->id = 0;
    element->ns = 0;
    element->class_name = 0;
  }
  if ((tag_type & SVGML_CLASS_EVENTS) != 0) {
    Write8(element, kSvgmlChangeEventsOffset, 0x80);
    Write8(element, kSvgmlChangeFlagsOffset, 0x60);
  }
  // Covers offsets 32 to 79, except that this group leaves 52 to 55 alone. The length at 40 takes
  // 12 bytes, up to 51.
  if ((tag_type & SVGML_CLASS_PRESENTATION) != 0) {
    put32(56, 0x80000000u);
    put32(60, 0x80000000u);
    put(40, undefined_length, 12);
    for (uint32_t at = 32; at <= 38; at += 2) put16(at, 0x8000);
    for (uint32_t at = 64; at <= 76; at += 2) put16(at, 0x8000);
    put16(78, 0);
  }
  if ((tag_type & SVGML_CLASS_FONT) != 0) {
    put32(84, kNaN);
    put16(88, 0);
    for (uint32_t at = 90; at <= 100; at += 2) put16(at, 0x8000);
  }
  if ((tag_type & SVGML_CLASS_SPAN) != 0) {
    put16(104, 0x8000);
    put16(106, 0);
    put16(108, 0);
  }
  if ((tag_type & SVGML_CLASS_TEXT) != 0) {
    fill(178, 0, 1);
    put32(160, 0);
    put16(164, 0);
    put16(166, 1);
    put16(168, 0x8000);
    put16(170, 0x8000);
  }
  // Each 12-byte trigger, at 48 and at 64, is followed by a word set to NaN, at 60 and at 76.
  if ((tag_type & SVGML_CLASS_TIMING) != 0) {
    put32(24, 0x80000000u);
    put32(28, 0);
    const void* trigger = get_svgml_datatype(SVGML_DT_TRIGGER)->undefined_value;
    put(48, trigger, 12);
    put(64, trigger, 12);
    // Two passes, for timing.start at 32 and timing.stop at 40. Low word 0 and high word
    // 0x80000000 make a 64-bit value with only the top bit set on a little-endian machine.
    for (uint32_t at = 32; at <= 40; at += 8) {
      put32(at, 0);
      put32(at + 4, 0x80000000u);
    }
    put32(60, kNaN);
    put32(76, kNaN);
    put16(80, 0x8000);
    put16(82, 0);
    fill(85, 1, 1);
    fill(86, 0, 1);
  }
  // Offsets 88 to 94 belong to easing only in types with this bit. The enum animation, 0x80D24,
  // lacks it and keeps its final value at 91.
  if ((tag_type & SVGML_CLASS_EASING) != 0) {
    for (uint32_t at = 88; at <= 94; at += 2) put16(at, 0x8000);
  }
  // Must stay ahead of ResetOwnValues, which writes at fixed offsets without bounds checks. A rect
  // record, for example, passes only at 160 bytes.
  if (own != get_svgelem_struct_size_for_type(tag_type)) return SVGML_FAIL_MSG(kPruliInvalid, "Wrong record size");
  ResetOwnValues(element);
  return 0;
}

int svgml_detail::ResetRecord(svgelement* element) {
  uint32_t own = element->own_size;
  uint32_t type = element->type;
  // Number 32 never takes the table path, because its row holds a tag type numbered 31 and the
  // exact comparison fails.
  uint32_t number = type & 0x3F;
  // The table's record is ComputeReset's for the type's exact tag type and
  // own size; any other record is reset by the steps.
  if (number < 1 || number > kTypeCount || kResetRecords[number - 1] == nullptr ||
      (type & SVGML_ELEM_TYPE_MASK) != kTypes[number - 1].tag_type || own != kTypes[number - 1].size) {
    return ComputeReset(element);
  }
  uint32_t parent = element->parent;
  // Copies the finished record, header included, so type, parent and sizes are put back
  // afterwards; type is restored whole, with bits outside the tag type. The table has to be
  // rebuilt whenever ComputeReset, a record size or an undefined value changes, or the two paths
  // give different records.
  __builtin_memcpy(element, kResetRecords[number - 1], own);
  element->type = type;
  element->parent = parent;
  element->subtree_size = own;
  element->own_size = static_cast<uint16_t>(own);
  return 0;
}
