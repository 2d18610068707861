// The standard attribute table, the own attribute lists of the element
// types and the attribute handle operations.
#include "svgml/svgml_attr.h"

#include <string.h>

#include <iterator>

#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "widget/widget.h"

using namespace svgml_detail;

namespace {

constexpr int kAttributeCount = SVGML_ATTR_COUNT;
constexpr int kEnumWhitelistSize = SVGML_ENUM_WHITELIST_SIZE;

struct AttributeInfo {
  const char* name;
  uint32_t handle;  // complete for group attributes, else id and datatype
  uint8_t action;   // change action argument, 0 for none
  uint8_t events;   // change events
  uint32_t lacuna;
  uint8_t identifier;
};

struct TypeLayout {
  const uint32_t* own;
  uint8_t own_count;
  uint16_t marks[8];
};

#include "svgml/svgml_attr_table.inc"
#include "svgml/svgml_elem_layout.inc"

struct Group {
  const uint32_t* handles;
  int count;
  uint32_t class_bit;
};
const Group kGroups[7] = {
    {kGroup0, 3, SVGML_CLASS_IDENTITY},      {kGroup1, 7, SVGML_CLASS_TIMING}, {kGroup2, 6, SVGML_CLASS_EVENTS},
    {kGroup3, 15, SVGML_CLASS_PRESENTATION}, {kGroup4, 10, SVGML_CLASS_FONT},  {kGroup5, 2, SVGML_CLASS_SPAN},
    {kGroup6, 7, SVGML_CLASS_TEXT},
};
// Order in which the groups of an element are listed.
const int kGroupOrder[7] = {0, 1, 2, 3, 4, 5, 6};

uint32_t Id(uint32_t handle) { return handle & 0xFF; }
uint32_t DatatypeBits(uint32_t handle) { return handle & 0x1F00; }
uint32_t GroupOf(uint32_t handle) { return handle >> 13 & 7; }
uint32_t OffsetOf(uint32_t handle) { return handle >> 16 & 0x1FF; }
uint32_t IndexOf(uint32_t handle) { return handle >> 25 & 0x3F; }
bool IsComplete(uint32_t handle) { return (handle & SVGML_ATTR_COMPLETE) != 0; }
bool IsStandardId(uint32_t id) { return id >= 1 && id <= static_cast<uint32_t>(kAttributeCount); }

const TypeLayout* LayoutOf(uint32_t type) {
  uint32_t number = type & 0x3F;
  if (number < 1 || number > 49) return nullptr;
  return &kLayouts[number - 1];
}

}  // namespace

namespace svgml_detail {

int GroupAttributeHandles(int group, const uint32_t** out_handles) {
  if (group < SVGML_GROUP_IDENTITY || group > SVGML_GROUP_TEXT) return 0;
  *out_handles = kGroups[group].handles;
  return kGroups[group].count;
}

int TypeOwnAttributeHandles(uint32_t type, const uint32_t** out_handles) {
  const TypeLayout* layout = LayoutOf(type);
  if (layout == nullptr) return 0;
  *out_handles = layout->own;
  return layout->own_count;
}

}  // namespace svgml_detail

namespace {

// The own list of the element: the keycode list for an animate_short that
// animates a keycode.
int OwnList(const svgelement* element, const uint32_t** out) {
  const TypeLayout* layout = LayoutOf(TagType(element));
  if (layout == nullptr) return 0;
  if ((TagType(element) & 0x3F) == 40 && element->own_size >= 32 &&
      DatatypeBits(Read32(element, 28)) == SVGML_DT_KEYCODE << 8 && Read32(element, 28) != 0) {
    *out = kOwnKeycode;
    return 4;
  }
  *out = layout->own;
  return layout->own_count;
}

int CompareName(const char* name, const char* key, int length) {
  int i = 0;
  for (; i < length && name[i] != 0; i++) {
    int order = static_cast<int>(static_cast<uint8_t>(key[i])) - static_cast<int>(static_cast<uint8_t>(name[i]));
    if (order != 0) return order;
  }
  if (i < length) return 1;
  return name[i] == 0 ? 0 : -1;
}

constexpr bool FirstBytesInOrder() {
  for (int i = 1; i < kAttributeCount; i++) {
    if (static_cast<uint8_t>(kAttributes[i - 1].name[0]) > static_cast<uint8_t>(kAttributes[i].name[0])) return false;
  }
  return true;
}
static_assert(FirstBytesInOrder(), "attribute names out of order");

// An open-addressing table of the names (their ids, 0 for an empty slot),
// made at compile time: a name is found by its hash and one comparison.
// The length and the first, second, middle and last bytes: enough to
// spread the names over the table, cheap for the names of every tag.
constexpr uint32_t HashName(const char* name, int length) {
  uint32_t h = static_cast<uint32_t>(length) * 0x9E3779B1u;
  h ^= static_cast<uint8_t>(name[0]) * 0x85EBCA77u;
  h ^= static_cast<uint8_t>(name[length > 1 ? 1 : 0]) * 0xC2B2AE3Du;
  h ^= static_cast<uint8_t>(name[length / 2]) * 0x27D4EB2Fu;
  h ^= static_cast<uint8_t>(name[length - 1]) * 0x165667B1u;
  return h ^ h >> 15;
}
constexpr int NameLength(const char* name) {
  int n = 0;
  while (name[n] != 0) n++;
  return n;
}
constexpr uint32_t kNameSlots = 1024;
static_assert(kNameSlots >= 2u * kAttributeCount, "name table too small");
struct NameTable {
  uint16_t id[kNameSlots];
  uint8_t length[kAttributeCount];
  constexpr NameTable() : id(), length() {
    for (int i = 0; i < kAttributeCount; i++) {
      int n = NameLength(kAttributes[i].name);
      length[i] = static_cast<uint8_t>(n);
      uint32_t at = HashName(kAttributes[i].name, n) & (kNameSlots - 1);
      while (id[at] != 0) at = (at + 1) & (kNameSlots - 1);
      id[at] = static_cast<uint16_t>(i + 1);
    }
  }
};
constexpr NameTable kNameTable;
constexpr bool NamesDistinct() {
  for (int i = 1; i < kAttributeCount; i++) {
    const char* a = kAttributes[i - 1].name;
    const char* b = kAttributes[i].name;
    int k = 0;
    while (a[k] != 0 && a[k] == b[k]) k++;
    if (a[k] == b[k]) return false;
  }
  return true;
}
static_assert(NamesDistinct(), "attribute names repeat");

bool SameBytes(const char* a, const char* b, int length) {
  for (int i = 0; i < length; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

uint32_t FindName(const char* name, int length) {
  if (name == nullptr || length <= 0) return 0;
  for (uint32_t at = HashName(name, length) & (kNameSlots - 1); kNameTable.id[at] != 0;
       at = (at + 1) & (kNameSlots - 1)) {
    uint32_t id = kNameTable.id[at];
    if (kNameTable.length[id - 1] == length && SameBytes(kAttributes[id - 1].name, name, length)) return id;
  }
  return 0;
}

// Completes a template for the element (0 when the element lacks it).
uint32_t Complete(const svgelement* element, uint32_t handle) {
  uint32_t id = Id(handle);
  if (IsStandardId(id)) {
    uint32_t entry = kAttributes[id - 1].handle;
    if (IsComplete(entry)) return (TagType(element) & kGroups[GroupOf(entry)].class_bit) != 0 ? entry : 0;
  }
  const uint32_t* own = nullptr;
  int count = OwnList(element, &own);
  for (int i = 0; i < count; i++) {
    if (Id(own[i]) == id) return own[i];
  }
  return 0;
}

constexpr uint32_t kSymbolNumber = SVGML_TYPE_SYMBOL & 0x3F;
constexpr uint32_t kWidgetNumber = SVGML_TYPE_WIDGET & 0x3F;
constexpr int kMaxWidgetAttributes = 512;

// The level of a definition chain and its data offset in the widget data
// area (its bases' parts come first); null when the chain is shorter.
const pruliwidgetdefinition* WidgetLevel(const pruliwidgetdefinition* definition, uint32_t level,
                                         uint32_t* out_offset) {
  for (uint32_t i = 0; definition != nullptr && i < level; i++) definition = definition->base;
  if (definition != nullptr && out_offset != nullptr) {
    *out_offset = static_cast<uint32_t>(get_widget_chain_data_size(definition->base));
  }
  return definition;
}

const pruliwidgetattribute* WidgetAttribute(const pruliwidgetdefinition* definition, uint32_t handle) {
  uint32_t level_offset = 0;
  const pruliwidgetdefinition* level = WidgetLevel(definition, GroupOf(handle), &level_offset);
  uint32_t index = IndexOf(handle);
  if (level == nullptr || level->attributes == nullptr || index >= level->attribute_count) return nullptr;
  const pruliwidgetattribute* attribute = &level->attributes[index];
  if (attribute->defined == 0) return nullptr;
  return attribute;
}

// The widget definition of a viewport record: through the cached type
// handle when it is a widget handle, else through the `type` name, whose
// handle the host's lookup caches in the record.
const pruliwidgetdefinition* DefinitionOf(svgml* view, const svgelement* element) {
  if (view == nullptr || view->ctx == nullptr || element->own_size < kSvgmlWidgetTypeOffset + 2) return nullptr;
  uint16_t handle = Read16(element, kSvgmlWidgetTypeHandleOffset);
  const void* definition = nullptr;
  if (handle >= 0xFF00 && handle <= PRULI_WIDGET_HANDLE_LAST) {
    glue_widget_by_handle_func lookup = glueGetTypeHandleToWidgetDefinitionCallback(view->ctx);
    if (lookup == nullptr || lookup(view, handle, &definition) != 0) return nullptr;
    return static_cast<const pruliwidgetdefinition*>(definition);
  }
  uint16_t type_name = Read16(element, kSvgmlWidgetTypeOffset);
  const char* name = type_name != 0 ? get_svgml_name(view, type_name) : nullptr;
  glue_widget_by_string_func resolve = glueGetTypeStringToWidgetDefinitionCallback(view->ctx);
  if (name == nullptr || name[0] == '\0' || resolve == nullptr) return nullptr;
  uint32_t found = 0;
  if (resolve(view->ctx, name, &found, &definition) != 0 || definition == nullptr) return nullptr;
  if (found >= PRULI_WIDGET_HANDLE_FIRST && found <= PRULI_WIDGET_HANDLE_LAST &&
      (view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) == 0) {
    Write16(const_cast<svgelement*>(element), kSvgmlWidgetTypeHandleOffset, static_cast<uint16_t>(found));
  }
  return static_cast<const pruliwidgetdefinition*>(definition);
}

// Whether widget attributes are looked up by name on the element.
bool NamesWidgetAttributes(const svgelement* element) {
  uint32_t number = TagType(element) & 0x3F;
  return number == kWidgetNumber || number == kSymbolNumber;
}

bool WidgetHandleExists(svgml* view, const svgelement* element, uint32_t handle) {
  if (view == nullptr || !is_viewport_element_type(TagType(element))) return false;
  const pruliwidgetdefinition* chain = DefinitionOf(view, element);
  const pruliwidgetattribute* attribute = WidgetAttribute(chain, handle);
  if (attribute == nullptr || (attribute->type & 0x1F00) != DatatypeBits(handle)) return false;
  // A handle made for another layout must not reach into this one.
  uint32_t level_offset = 0;
  WidgetLevel(chain, GroupOf(handle), &level_offset);
  if (OffsetOf(handle) != SVGML_WIDGET_DATA_OFFSET + level_offset + static_cast<uint32_t>(attribute->offset)) {
    return false;
  }
  return OffsetOf(handle) + static_cast<uint32_t>(attribute->size) <= element->own_size;
}

bool Exists(svgml* view, const svgelement* element, uint32_t handle) {
  uint32_t tag_type = TagType(element);
  if (!is_valid_element_type(tag_type)) return false;
  if (Id(handle) == SVGML_ATTR_WIDGET) return WidgetHandleExists(view, element, handle);
  uint32_t group = GroupOf(handle);
  if (group < SVGML_GROUP_OWN) {
    if (!IsStandardId(Id(handle)) || kAttributes[Id(handle) - 1].handle != handle) return false;
    return (tag_type & kGroups[group].class_bit) != 0;
  }
  const uint32_t* own = nullptr;
  int count = OwnList(element, &own);
  if (count == 0) return false;
  int position = static_cast<int>(IndexOf(handle)) - static_cast<int>(IndexOf(own[0]));
  return position >= 0 && position < count && own[position] == handle;
}

}  // namespace

namespace svgml_detail {

bool AttributeExists(svgml* view, const svgelement* element, uint32_t complete) {
  return IsComplete(complete) && Exists(view, element, complete);
}

bool GroupAttributesExist(const svgelement* element, int group) {
  if (group < SVGML_GROUP_IDENTITY || group > SVGML_GROUP_TEXT) return false;
  // Whether each handle of each group list is complete, of that group and
  // the table's own handle for its id: Exists's test for a group handle
  // then comes to the element's type and the group's class.
  static const bool kListsAreTheTables = [] {
    for (uint32_t g = 0; g < std::size(kGroups); g++) {
      for (int i = 0; i < kGroups[g].count; i++) {
        uint32_t handle = kGroups[g].handles[i];
        if (!IsComplete(handle) || Id(handle) == SVGML_ATTR_WIDGET || GroupOf(handle) != g || g >= SVGML_GROUP_OWN ||
            !IsStandardId(Id(handle)) || kAttributes[Id(handle) - 1].handle != handle) {
          return false;
        }
      }
    }
    return true;
  }();
  uint32_t tag_type = TagType(element);
  return kListsAreTheTables && is_valid_element_type(tag_type) && (tag_type & kGroups[group].class_bit) != 0;
}

const pruliwidgetattribute* WidgetAttributeOf(svgml* view, const svgelement* element, uint32_t handle) {
  if (element == nullptr || Id(handle) != SVGML_ATTR_WIDGET || !IsComplete(handle) ||
      !is_viewport_element_type(TagType(element))) {
    return nullptr;
  }
  return WidgetAttribute(DefinitionOf(view, element), handle);
}

uint32_t WidgetMarkOffset(svgml* view, const svgelement* element, uint32_t handle, uint8_t* out_mask) {
  if (WidgetAttributeOf(view, element, handle) == nullptr) return 0;
  uint32_t level_offset = 0;
  const pruliwidgetdefinition* level = WidgetLevel(DefinitionOf(view, element), GroupOf(handle), &level_offset);
  uint32_t marks = (level->attribute_count + 7) / 8;
  if (level->data_size <= 0 || marks >= static_cast<uint32_t>(level->data_size)) return 0;
  uint32_t offset =
      SVGML_WIDGET_DATA_OFFSET + level_offset + static_cast<uint32_t>(level->data_size) - marks + IndexOf(handle) / 8;
  if (offset >= element->own_size) return 0;
  *out_mask = static_cast<uint8_t>(1u << (IndexOf(handle) % 8));
  return offset;
}

uint32_t ExistingAttrOffset(const svgelement* element, uint32_t complete, uint32_t* out_datatype) {
  uint32_t offset = OffsetOf(complete);
  if (offset >= element->own_size) return SVGML_FAIL(kPruliInvalid), SVGML_NO_ATTR_OFFSET;
  if (out_datatype != nullptr) *out_datatype = DatatypeBits(complete);
  return offset;
}

}  // namespace svgml_detail

extern "C" {

uint32_t get_attribute_id(uint32_t handle) { return Id(handle); }

uint32_t create_attribute_handle(svgml* view, const svgelement* element, uint32_t handle) {
  if (handle == 0) return 0;
  if (!IsComplete(handle) && IsStandardId(Id(handle))) handle = kAttributes[Id(handle) - 1].handle;
  if (IsComplete(handle)) {
    if (element == nullptr) return handle;
    return Exists(view, element, handle) ? handle : 0;
  }
  if (element == nullptr) return DatatypeBits(handle) != 0 ? handle : 0;
  return Complete(element, handle);
}

uint32_t create_xml_elem_attribute_handle(svgml* view, uint32_t element, uint32_t handle) {
  const svgelement* record = nullptr;
  if (element != 0) {
    record = get_svgelem(view, element, nullptr);
    if (record == nullptr) return SVGML_FAIL(kPruliInvalid), 0;
  }
  return create_attribute_handle(view, record, handle);
}

uint32_t create_xml_elem_attribute_handle_from_string(svgml* view, uint32_t element, const char* name, int length) {
  if (element != 0 && name != nullptr && length > 0) {
    // A widget attribute shadows a standard one of the same name.
    const svgelement* record = get_svgelem(view, element, nullptr);
    if (record == nullptr) return SVGML_FAIL(kPruliInvalid), 0;
    const pruliwidgetdefinition* chain = NamesWidgetAttributes(record) ? DefinitionOf(view, record) : nullptr;
    for (uint32_t level = 0; chain != nullptr; level++) {
      uint32_t level_offset = 0;
      const pruliwidgetdefinition* node = WidgetLevel(chain, level, &level_offset);
      if (node == nullptr) break;
      for (uint32_t index = 0; node->attributes != nullptr && index < node->attribute_count; index++) {
        const pruliwidgetattribute& attribute = node->attributes[index];
        if (attribute.defined == 0 || attribute.name == nullptr || CompareName(attribute.name, name, length) != 0) {
          continue;
        }
        uint32_t handle = 0;
        if (attribute.offset < 0 ||
            create_widget_specific_attr_handle(attribute.type, static_cast<uint32_t>(attribute.offset), level_offset,
                                               index, level, &handle) != 0) {
          return SVGML_FAIL(kPruliInvalid), 0;
        }
        return handle;
      }
    }
  }
  uint32_t id = FindName(name, length);
  if (id == 0) return 0;
  uint32_t handle = kAttributes[id - 1].handle;
  if (element == 0 && !IsComplete(handle)) return 0;
  return create_xml_elem_attribute_handle(view, element, handle);
}

int create_widget_specific_attr_handle(uint32_t datatype_bits, uint32_t attribute_offset, uint32_t level_offset,
                                       uint32_t index, uint32_t level, uint32_t* out_handle) {
  if (out_handle == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t offset = SVGML_WIDGET_DATA_OFFSET + level_offset + attribute_offset;
  if (index >= 64 || level > 7 || offset >= 512) return kPruliInvalid;
  *out_handle =
      SVGML_ATTR_COMPLETE | index << 25 | offset << 16 | level << 13 | (datatype_bits & 0x1F00) | SVGML_ATTR_WIDGET;
  return 0;
}

int get_widget_attr_detail(uint32_t handle, uint32_t* out_index, uint32_t* out_level) {
  if (Id(handle) != SVGML_ATTR_WIDGET || !IsComplete(handle)) return kPruliInvalid;
  if (out_index != nullptr) *out_index = IndexOf(handle);
  if (out_level != nullptr) *out_level = GroupOf(handle);
  return 0;
}

int is_existing_attribute(svgml* view, const svgelement* element, uint32_t handle) {
  if (element == nullptr || handle == 0) return 0;
  if (!IsComplete(handle)) handle = create_attribute_handle(view, element, handle);
  return handle != 0 && Exists(view, element, handle) ? 1 : 0;
}

int is_existing_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle) {
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid), 0;
  return is_existing_attribute(view, record, handle);
}

int get_xml_elem_attribute_handles(svgml* view, uint32_t element, uint32_t* handles, int capacity, int* out_count,
                                   int include_widget) {
  if (out_count != nullptr) *out_count = 0;
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || handles == nullptr || out_count == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t tag_type = TagType(record);
  if (!is_valid_element_type(tag_type)) return kPruliNotFound;
  int count = 0;
  for (int g : kGroupOrder) {
    if ((tag_type & kGroups[g].class_bit) == 0) continue;
    for (int i = 0; i < kGroups[g].count; i++) {
      if (count >= capacity) return *out_count = count, kPruliTooLarge;
      handles[count++] = kGroups[g].handles[i];
    }
  }
  const uint32_t* own = nullptr;
  int own_count = OwnList(record, &own);
  for (int i = 0; i < own_count; i++) {
    if (count >= capacity) return *out_count = count, kPruliTooLarge;
    handles[count++] = own[i];
  }
  *out_count = count;
  if (include_widget == 0 || !NamesWidgetAttributes(record)) return 0;
  const pruliwidgetdefinition* chain = DefinitionOf(view, record);
  if (chain == nullptr || static_cast<int16_t>(Read16(record, kSvgmlDataSizeOffset)) <= 0) return 0;
  int widget_count = 0;
  for (uint32_t level = 0;; level++) {
    uint32_t level_offset = 0;
    const pruliwidgetdefinition* node = WidgetLevel(chain, level, &level_offset);
    if (node == nullptr || node->attributes == nullptr) break;
    int exposed = 0;
    for (uint32_t i = 0; i < node->attribute_count; i++) exposed += node->attributes[i].defined != 0 ? 1 : 0;
    if (count + exposed > capacity || widget_count + exposed > kMaxWidgetAttributes) return kPruliTooBig;
    for (uint32_t i = 0; i < node->attribute_count; i++) {
      const pruliwidgetattribute& attribute = node->attributes[i];
      if (attribute.defined == 0) continue;
      uint32_t handle = 0;
      if (attribute.offset < 0 ||
          create_widget_specific_attr_handle(attribute.type, static_cast<uint32_t>(attribute.offset), level_offset, i,
                                             level, &handle) != 0) {
        return SVGML_FAIL(kPruliInvalid);
      }
      handles[count++] = handle;
      widget_count++;
    }
    *out_count = count;
  }
  return 0;
}

const char* get_attr_name(int index) {
  if (index < 0 || index >= kAttributeCount) return nullptr;
  return kAttributes[index].name;
}

const char* get_attr_name_by_handle(uint32_t handle, const char* default_name) {
  uint32_t id = Id(handle);
  return IsStandardId(id) ? kAttributes[id - 1].name : default_name;
}

const char* xml_elem_attribute_handle_to_string(svgml* view, uint32_t element, uint32_t handle) {
  uint32_t id = Id(handle);
  if (id == SVGML_ATTR_WIDGET) {
    const pruliwidgetattribute* attribute = find_widget_attribute_info(view, element, handle);
    if (attribute == nullptr) return SVGML_FAIL(kPruliInvalid), nullptr;
    return attribute->name;
  }
  return get_attr_name_by_handle(handle, nullptr);
}

uint32_t attr_to_attribute_identifier(uint32_t handle) {
  uint32_t id = Id(handle);
  if (!IsStandardId(id)) return SVGML_FAIL(kPruliInvalid), 0;
  return kAttributes[id - 1].identifier;
}

uint32_t attribute_identifier_to_attr(uint32_t identifier) {
  if (identifier == 0) return SVGML_FAIL(kPruliInvalid), 0;
  if (identifier > static_cast<uint32_t>(kAttributeCount)) return 0;
  for (const AttributeInfo& info : kAttributes) {
    if (info.identifier == identifier) return info.handle;
  }
  return 0;
}

uint32_t parse_standard_attribute_type(const char* name, int length) {
  uint32_t id = FindName(name, length);
  return id == 0 ? 0 : kAttributes[id - 1].handle & 0x1FFF;
}

uint32_t get_datatype_size(uint32_t handle) {
  uint32_t number = DatatypeBits(handle) >> 8;
  if (number == 0) return 0;
  if (number >= SVGML_DT_COUNT) return SVGML_FAIL(kPruliInvalid), 0;
  return get_svgml_datatype(number)->size;
}

int get_datatype_undefined(uint32_t handle, const void** out_value, uint32_t* out_size) {
  uint32_t number = DatatypeBits(handle) >> 8;
  if (number == 0 || number >= SVGML_DT_COUNT || out_value == nullptr || out_size == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  const svgml_datatype* datatype = get_svgml_datatype(number);
  if (datatype->undefined_value == nullptr) return SVGML_FAIL(kPruliInvalid);
  *out_value = datatype->undefined_value;
  *out_size = datatype->size;
  return 0;
}

uint32_t get_attr_offset(svgml* view, const svgelement* element, uint32_t handle, uint32_t* out_datatype) {
  if (handle == 0 || element == nullptr) return SVGML_NO_ATTR_OFFSET;
  uint32_t complete = IsComplete(handle) ? handle : create_attribute_handle(view, element, handle);
  if (complete == 0 || !Exists(view, element, complete)) {
    PRULI_LOG_ERROR(kPruliInvalid, "Attribute handle is not valid for the element it is used with", nullptr);
    return SVGML_NO_ATTR_OFFSET;
  }
  uint32_t offset = OffsetOf(complete);
  if (offset >= element->own_size) return SVGML_FAIL(kPruliInvalid), SVGML_NO_ATTR_OFFSET;
  if (out_datatype != nullptr) *out_datatype = DatatypeBits(complete);
  return offset;
}

uint32_t get_xml_elem_attr_offset(svgml* view, uint32_t element, uint32_t handle, uint32_t* out_datatype) {
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid), SVGML_NO_ATTR_OFFSET;
  return get_attr_offset(view, record, handle, out_datatype);
}

uint32_t get_attribute_change_events(uint32_t id) { return IsStandardId(id) ? kAttributes[id - 1].events : 0; }

int has_change_actions(uint32_t handle) {
  uint32_t id = Id(handle);
  if (id == SVGML_ATTR_WIDGET) return 0;
  if (!IsStandardId(id)) return SVGML_FAIL(kPruliInvalid), 0;
  return kAttributes[id - 1].action != 0 ? 1 : 0;
}

uint32_t get_attribute_change_action_argument(uint32_t handle) {
  uint32_t id = Id(handle);
  return IsStandardId(id) ? kAttributes[id - 1].action : 0;
}

const uint32_t* get_attribute_lacuna_value(uint32_t id) {
  return IsStandardId(id) ? &kAttributes[id - 1].lacuna : nullptr;
}

uint32_t get_svgml_attr_count(svgml* view, uint32_t element) {
  const svgelement* record = get_svgelem(view, element, nullptr);
  uint32_t count = kAttributeCount;
  if (record == nullptr || !NamesWidgetAttributes(record)) return count;
  for (const pruliwidgetdefinition* node = DefinitionOf(view, record); node != nullptr; node = node->base) {
    count += node->attribute_count;
  }
  return count;
}

int get_inspector_attr_index(svgml* view, uint32_t element, uint32_t handle, uint32_t* out_index) {
  if (out_index == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t id = Id(handle);
  if (id == SVGML_ATTR_WIDGET) {
    const svgelement* record = get_svgelem(view, element, nullptr);
    const pruliwidgetdefinition* node = record != nullptr ? DefinitionOf(view, record) : nullptr;
    uint32_t index = kAttributeCount;
    for (uint32_t level = 0; node != nullptr && level < GroupOf(handle); level++, node = node->base) {
      index += node->attribute_count;
    }
    if (node == nullptr || IndexOf(handle) >= node->attribute_count) return kPruliInvalid;
    *out_index = index + IndexOf(handle);
    return 0;
  }
  if (!IsStandardId(id)) return kPruliInvalid;
  *out_index = id - 1;
  return 0;
}

int is_enum_attribute_value_valid(svgml* view, uint32_t element, uint32_t handle, int32_t value) {
  if (value == -128) return 1;
  uint32_t id = Id(handle);
  if (id == SVGML_ATTR_WIDGET) {
    const pruliwidgetattribute* attribute = find_widget_attribute_info(view, element, handle);
    if (attribute == nullptr || attribute->enumeration == nullptr) return 0;
    uint32_t entries = attribute->enumeration_size / sizeof(pruliwidgetenum);
    for (uint32_t i = 0; i < entries; i++) {
      if (static_cast<int8_t>(attribute->enumeration[i].value) == static_cast<int8_t>(value)) return 1;
    }
    return 0;
  }
  if (id == kIdTo || id == kIdFrom || id == kIdBy) return 1;
  if (!IsStandardId(id) || value < -128 || value > 127) return 0;
  uint16_t key = static_cast<uint16_t>(id << 8 | (static_cast<uint32_t>(value) & 0xFF));
  int low = 0, high = kEnumWhitelistSize - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    if (kEnumWhitelist[middle] == key) return 1;
    if (kEnumWhitelist[middle] < key) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return 0;
}

const uint16_t* get_enum_attribute_values_whitelist_table(void) { return kEnumWhitelist; }
int get_enum_attribute_values_whitelist_table_size(void) { return kEnumWhitelistSize; }

int is_positive_float_datatype_attribute(uint32_t handle) { return Id(handle) == kIdFontSize ? 1 : 0; }
int is_positive_short_datatype_attribute(uint32_t handle) {
  return Id(handle) == kIdFontStepSize || Id(handle) == kIdMinFontSize ? 1 : 0;
}
int is_positive_shortfixed_datatype_attribute(uint32_t handle) {
  switch (Id(handle)) {
    case kIdBrightness:
    case kIdFillOpacity:
    case kIdGradientOpacity1:
    case kIdGradientOpacity2:
    case kIdOpacity:
    case kIdStrokeOpacity:
      return 1;
    default:
      return 0;
  }
}

int svgml_check_font_family(svgml*, const char* name, const char*) {
  if (name == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (pruli_strlen(name) >= 64) {
    PRULI_LOG_ERROR(kPruliInvalid, "Too long string", nullptr);
    return kPruliInvalid;
  }
  return 0;
}

int get_svgelem_own_attribute_handles(svgml*, const svgelement* element, const uint32_t** out_handles) {
  if (element == nullptr || out_handles == nullptr) return 0;
  return OwnList(element, out_handles);
}

const uint16_t* get_svgelem_styled_mark_bytes(uint32_t type) {
  const TypeLayout* layout = LayoutOf(type);
  return layout != nullptr ? layout->marks : nullptr;
}

int calculate_svgml_elem_data_size(svgml* view, uint32_t element, uint32_t* out_first, uint32_t* out_total,
                                   uint32_t* out_own) {
  if (out_first == nullptr || out_total == nullptr || out_own == nullptr) return SVGML_FAIL(kPruliInvalid);
  *out_first = *out_total = *out_own = 0;
  const svgelement* record = HeldRecord(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (!is_viewport_element_type(TagType(record))) return 0;
  const pruliwidgetdefinition* definition = DefinitionOf(view, record);
  if (definition == nullptr) return 0;
  int32_t total = get_widget_chain_data_size(definition);
  if (total < 0 || definition->data_size < 0) return SVGML_FAIL(kPruliInvalid);
  *out_total = static_cast<uint32_t>(total);
  *out_own = static_cast<uint32_t>(definition->data_size);
  *out_first = SVGML_WIDGET_DATA_OFFSET + *out_total - *out_own;
  return 0;
}

const pruliwidgetdefinition* get_widget_definition(svgml* view, uint32_t element) {
  const svgelement* record = HeldRecord(view, element, nullptr);
  if (record == nullptr || !is_viewport_element_type(TagType(record))) return SVGML_FAIL(kPruliInvalid), nullptr;
  return DefinitionOf(view, record);
}

const pruliwidgetattribute* find_widget_attribute_info(svgml* view, uint32_t element, uint32_t handle) {
  if (Id(handle) != SVGML_ATTR_WIDGET || !IsComplete(handle)) return nullptr;
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || !is_viewport_element_type(TagType(record))) return nullptr;
  return WidgetAttribute(DefinitionOf(view, record), handle);
}

}  // extern "C"
