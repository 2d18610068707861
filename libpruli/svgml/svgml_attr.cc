// The standard attribute table, the own attribute lists of the element
// types and the attribute handle operations.
#include "svgml/svgml_attr.h"

#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"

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
    {kGroup0, 3, SVGML_CLASS_IDENTITY}, {kGroup1, 7, SVGML_CLASS_TIMING},        {kGroup2, 6, SVGML_CLASS_EVENTS},
    {kGroup3, 15, SVGML_CLASS_PRESENTATION}, {kGroup4, 10, SVGML_CLASS_FONT}, {kGroup5, 2, SVGML_CLASS_SPAN},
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

uint32_t FindName(const char* name, int length) {
  if (name == nullptr || length <= 0) return 0;
  int low = 0, high = kAttributeCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = CompareName(kAttributes[middle].name, name, length);
    if (order == 0) return static_cast<uint32_t>(middle + 1);
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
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

bool Exists(const svgelement* element, uint32_t handle) {
  uint32_t tag_type = TagType(element);
  if (!is_valid_element_type(tag_type)) return false;
  if (Id(handle) == SVGML_ATTR_WIDGET) return false;  // no widget definition is known to the document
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

extern "C" {

uint32_t get_attribute_id(uint32_t handle) { return Id(handle); }

uint32_t create_attribute_handle(svgml*, const svgelement* element, uint32_t handle) {
  if (handle == 0) return 0;
  if (!IsComplete(handle) && IsStandardId(Id(handle))) handle = kAttributes[Id(handle) - 1].handle;
  if (IsComplete(handle)) {
    if (element == nullptr) return handle;
    return Exists(element, handle) ? handle : 0;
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
  *out_handle = SVGML_ATTR_COMPLETE | index << 25 | offset << 16 | level << 13 | (datatype_bits & 0x1F00) |
                SVGML_ATTR_WIDGET;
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
  return handle != 0 && Exists(element, handle) ? 1 : 0;
}

int is_existing_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle) {
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid), 0;
  return is_existing_attribute(view, record, handle);
}

int get_xml_elem_attribute_handles(svgml* view, uint32_t element, uint32_t* handles, int capacity, int* out_count,
                                   int) {
  if (out_count != nullptr) *out_count = 0;
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || handles == nullptr || out_count == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t tag_type = TagType(record);
  if (!is_valid_element_type(tag_type)) return 2;
  int count = 0;
  for (int g : kGroupOrder) {
    if ((tag_type & kGroups[g].class_bit) == 0) continue;
    for (int i = 0; i < kGroups[g].count; i++) {
      if (count >= capacity) return *out_count = count, 75;
      handles[count++] = kGroups[g].handles[i];
    }
  }
  const uint32_t* own = nullptr;
  int own_count = OwnList(record, &own);
  for (int i = 0; i < own_count; i++) {
    if (count >= capacity) return *out_count = count, 75;
    handles[count++] = own[i];
  }
  *out_count = count;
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

const char* xml_elem_attribute_handle_to_string(svgml*, uint32_t, uint32_t handle) {
  uint32_t id = Id(handle);
  if (id == SVGML_ATTR_WIDGET) return SVGML_FAIL(kPruliInvalid), nullptr;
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
  if (complete == 0 || !Exists(element, complete)) {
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

uint32_t get_attribute_change_events(uint32_t id) {
  return IsStandardId(id) ? kAttributes[id - 1].events : 0;
}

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

uint32_t get_svgml_attr_count(svgml*, uint32_t) { return kAttributeCount; }

int get_inspector_attr_index(svgml*, uint32_t, uint32_t handle, uint32_t* out_index) {
  if (out_index == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t id = Id(handle);
  if (!IsStandardId(id)) return kPruliInvalid;
  *out_index = id - 1;
  return 0;
}

int is_enum_attribute_value_valid(svgml*, uint32_t, uint32_t handle, int32_t value) {
  if (value == -128) return 1;
  uint32_t id = Id(handle);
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
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  // No widget definitions are registered with the document model, so no
  // element carries widget data.
  return 0;
}

}  // extern "C"
