// The element type table as the document model uses it (tag types, tag
// names, record sizes, own length attributes) and the reset of a record.
#include "svgml/svgml_elem.h"

#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

constexpr int kTypeCount = 49;

struct ElementType {
  const char* tag;  // null for the internal types
  uint32_t tag_type;
  uint16_t size;
  uint8_t length_count;
  uint16_t lengths[10];
};

#define VIEWPORT_LENGTHS 6, {136, 148, 112, 124, 160, 172}
#define NO_LENGTHS 0, {}

// Indexed by type number - 1.
const ElementType kTypes[kTypeCount] = {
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

const ElementType* TypeOf(uint32_t type) {
  uint32_t number = type & 0x3F;
  if (number < 1 || number > kTypeCount) return nullptr;
  return &kTypes[number - 1];
}

}  // namespace

extern "C" {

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

uint32_t get_svgelem_struct_size_for_type(uint32_t type) {
  const ElementType* entry = TypeOf(type);
  return entry != nullptr ? entry->size : static_cast<uint32_t>(kSvgmlElemHeaderSize);
}

const char* xml_elem_tag_type_to_tag_name(uint32_t type) {
  uint32_t number = type & 0x3F;
  if (number >= 36 && number <= 41) return "animate";
  if (number >= 42 && number <= 44) return "animateTransform";
  const ElementType* entry = TypeOf(type);
  return entry != nullptr ? entry->tag : nullptr;
}

int get_svgelem_length_offsets(uint32_t type, const uint16_t** out_offsets) {
  const ElementType* entry = TypeOf(type);
  if (entry == nullptr || out_offsets == nullptr) return 0;
  *out_offsets = entry->lengths;
  return entry->length_count;
}

int reset_xml_elem(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t own = element->own_size;
  if (own < kSvgmlElemHeaderSize) return SVGML_FAIL(kPruliInvalid);
  uint32_t type = element->type;
  uint32_t parent = element->parent;
  pruli_memset(element, 0x80, static_cast<int>(own));
  element->type = type;
  element->parent = parent;
  element->subtree_size = own;
  element->own_size = static_cast<uint16_t>(own);
  uint32_t tag_type = type & SVGML_ELEM_TYPE_MASK;
  if (!is_valid_element_type(tag_type)) return tag_type == 0 ? 0 : SVGML_FAIL(kPruliInvalid);
  if ((tag_type & SVGML_CLASS_IDENTITY) != 0) {
    element->id = 0;
    element->ns = 0;
    element->class_name = 0;
  }
  if ((tag_type & SVGML_CLASS_EVENTS) != 0) {
    Write8(element, kSvgmlChangeEventsOffset, 0x80);
    Write8(element, kSvgmlChangeFlagsOffset, 0x60);
  }
  // Name references start empty.
  if ((tag_type & SVGML_CLASS_PRESENTATION) != 0 && own >= 80) Write16(element, 78, 0);
  if ((tag_type & SVGML_CLASS_FONT) != 0 && own >= 90) Write16(element, 88, 0);
  if ((tag_type & SVGML_CLASS_TEXT) != 0 && own >= 166) Write16(element, 164, 0);
  if (is_viewport_element_type(tag_type) && own >= 226) {
    for (uint32_t at = kSvgmlWidgetNameOffset; at <= kSvgmlWidgetTypeOffset; at += 2) Write16(element, at, 0);
    Write16(element, 212, 0x8000);  // the shortcut keycode is not a name
    Write16(element, 218, 0);       // data-size
  }
  if (tag_type == SVGML_TYPE_VAR && own >= 32) {
    Write32(element, 24, SVGML_NO_OFFSET);
    Write16(element, kSvgmlVarBindingOffset, 0);
  }
  if (tag_type == SVGML_TYPE_STYLE && own >= 32) {
    pruli_memset(reinterpret_cast<uint8_t*>(element) + 18, 0, 9);
    Write32(element, kSvgmlStyleLinkOffset, SVGML_NO_OFFSET);
  }
  if (own != get_svgelem_struct_size_for_type(tag_type)) return SVGML_FAIL_MSG(kPruliInvalid, "Wrong record size");
  return 0;
}

}  // extern "C"
