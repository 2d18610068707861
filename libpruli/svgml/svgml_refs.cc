// Element references and instancing, animation targets, `set` elements,
// final values and the finalisation passes.
#include "svgml/svgml_refs.h"

#include <math.h>
#include <string.h>

#include "glue/glue.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_text.h"
#include "svgml/svgml_text_elem.h"
#include "widget/widget.h"

using namespace svgml_detail;

namespace {

enum : uint32_t {
  kAnimate = 2,
  kAnimateColor = 3,
  kAnimateTransform = 4,
  kDefs = 9,
  kCanvas = 7,
  kG = 13,
  kManifest = 20,
  kMask = 21,
  kSection = 24,
  kSet = 25,
  kStyle = 26,
  kSvg = 27,
  kSymbol = 28,
  kTransform = 33,
  kUse = 34,
  kAnimateEnum = 36,
  kAnimateFixed = 37,
  kAnimateShortfixed = 38,
  kAnimateLength = 39,
  kAnimateShort = 40,
  kAnimateFloat = 41,
  kAnimateRotate = 42,
  kAnimateScale = 43,
  kAnimateTranslate = 44,
  kUsemask = 48,
  kWidget = 49,
};

// Record offsets.
constexpr uint32_t kTargetOffset = 24;
constexpr uint32_t kAttributeNameOffset = 28;
constexpr uint32_t kFinalOffset = 84;
constexpr uint32_t kFromOffset = 96;
constexpr uint32_t kDataSizeOffset = 218;
constexpr uint32_t kTypeHandleOffset = 222;
constexpr uint32_t kTypeOffset = 224;
constexpr uint32_t kTextLengthOffset = 170;
constexpr uint32_t kTextBufferLengthOffset = 108;
constexpr uint32_t kTextCapacityOffset = 166;
constexpr uint32_t kSetHrefOffset = 36;
constexpr uint32_t kSetNameOffset = 164;
constexpr uint32_t kSetValueOffset = 204;
constexpr uint32_t kSetNameCapacity = 40;
constexpr uint32_t kSetValueCapacity = 512;
constexpr uint32_t kHrefCapacity = 128;
constexpr uint32_t kGTransformOffset = 104;
constexpr uint32_t kDisplayOffset = kSvgmlDisplayOffset;

constexpr uint8_t kFinalRestore = 101;
constexpr uint8_t kDisplayDiscard = 3;
constexpr uint8_t kUndefinedByte = 0x80;
constexpr int kFinalizeAfterParse = 5;
constexpr int kFinalizePreload = 3;
constexpr uint32_t kApplyMask = 0x30000000u;
constexpr uint32_t kAttrIdTextBuffer = 108;
constexpr uint32_t kAttrIdDataSize = 26;
constexpr uint32_t kAttrIdFilter = 36;

uint32_t Number(uint32_t type) { return type & 0x3F; }
uint32_t NumberOf(const svgelement* element) { return Number(TagType(element)); }
uint32_t Id(uint32_t handle) { return handle & 0xFF; }
uint32_t DatatypeOf(uint32_t handle) { return handle >> 8 & 0x1F; }
uint32_t OffsetOf(uint32_t handle) { return handle >> 16 & 0x1FF; }

uint16_t IdName(const svgelement* element) {
  return element != nullptr && (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0;
}

const char* TagName(svgml* view, const svgelement* element) {
  if (NumberOf(element) == kWidget) {
    uint16_t name = Read16(element, kSvgmlWidgetNameOffset);
    if (name > SVGML_NAME_NONE) return get_svgml_name(view, name);
  }
  const char* tag = xml_elem_tag_type_to_tag_name(TagType(element));
  return tag != nullptr ? tag : "";
}

// A markup error at the element (only logged while parsing).
void MarkupError(svgml* view, const svgelement* element, const char* message, const char* detail) {
  syntax_error(view, IdName(element), kPruliInvalid, message, detail, detail != nullptr ? pruli_strlen(detail) : -1);
}

// The text of a string slot, or "" when it is undefined.
const char* SlotText(const svgelement* element, uint32_t offset) {
  const char* text = reinterpret_cast<const char*>(element) + offset;
  return text[0] == '\0' ? "" : text;
}

// A name of the source view interned in the destination view.
uint16_t Reintern(svgml* to, svgml* from, uint16_t name) {
  if (to == from || name <= SVGML_NAME_NONE) return name;
  const char* text = get_svgml_name(from, name);
  if (text == nullptr) return 0;
  uint16_t id = create_svgml_name(to, text);
  return id > SVGML_NAME_NONE ? id : 0;
}

// A value's place in a record: get_attr_offset's result, read at once for
// a complete handle that names an attribute lying in the record, and from
// get_attr_offset itself (with its log) for any other.
// `exists` when AttributeExists is known to hold.
inline __attribute__((always_inline)) uint32_t PlaceOf(svgml* view, const svgelement* element, uint32_t handle,
                                                       bool exists = false) {
  uint32_t offset = OffsetOf(handle);
  if (offset < element->own_size && (exists || AttributeExists(view, element, handle))) return offset;
  return get_attr_offset(view, element, handle, nullptr);
}

// is_special_value(value, the datatype's undefined value, datatype), the
// bytes of most datatypes compared here.
inline __attribute__((always_inline)) bool IsUndefinedValue(const uint8_t* value, const svgml_datatype* type) {
  uint32_t number = type->bits >> 8;
  const void* undefined = type->undefined_value;
  if (number != SVGML_DT_BLOB && number != SVGML_DT_FLOAT && number != SVGML_DT_DURATION &&
      (type->flags & SVGML_DT_VARIABLE_SIZE) == 0) {
    if (type->size == 1) return Read8(value, 0) == Read8(undefined, 0);
    if (type->size == 2) return Read16(value, 0) == Read16(undefined, 0);
    if (type->size == 4) return Read32(value, 0) == Read32(undefined, 0);
    // Its byte comparison, for the sizes of lengths and the like.
    if (number != SVGML_DT_STRING && type->size == 8) return memcmp(value, undefined, 8) == 0;
    if (number != SVGML_DT_STRING && type->size == 12) return memcmp(value, undefined, 12) == 0;
  }
  return is_special_value(value, undefined, type) != 0;
}

// The rest of MergeValue, for a value of D that is defined.
__attribute__((noinline)) void MergeDefined(svgml* view, svgelement* instance, svgml* dview, const uint8_t* theirs,
                                            uint32_t handle, const svgml_datatype* type, bool exists) {
  uint32_t at_i = PlaceOf(view, instance, handle, exists);
  if (at_i == SVGML_NO_ATTR_OFFSET || at_i + type->size > instance->own_size) return;
  uint8_t* mine = reinterpret_cast<uint8_t*>(instance) + at_i;
  if (!IsUndefinedValue(mine, type)) return;
  if (DatatypeOf(handle) == SVGML_DT_NAME) {
    Write16(mine, 0, Reintern(view, dview, Read16(theirs, 0)));
  } else {
    memcpy(mine, theirs, type->size);
  }
}

// Copies one value of D into I when I's is undefined. `exists` when the
// handle is known to name an attribute of both records.
inline __attribute__((always_inline)) void MergeValue(svgml* view, svgelement* instance, svgml* dview,
                                                      const svgelement* definition, uint32_t handle,
                                                      bool exists = false) {
  uint32_t datatype = DatatypeOf(handle);
  const svgml_datatype* type = get_svgml_datatype(datatype);
  if (type == nullptr || type->undefined_value == nullptr || (type->flags & SVGML_DT_VARIABLE_SIZE) != 0 ||
      datatype == SVGML_DT_ANY) {
    return;
  }
  // The definition's value first: most are undefined, and then nothing
  // is copied whatever the instance holds.
  uint32_t at_d = PlaceOf(dview, definition, handle, exists);
  if (at_d == SVGML_NO_ATTR_OFFSET || at_d + type->size > definition->own_size) return;
  const uint8_t* theirs = reinterpret_cast<const uint8_t*>(definition) + at_d;
  if (IsUndefinedValue(theirs, type)) return;
  MergeDefined(view, instance, dview, theirs, handle, type, exists);
}

void MergeGroup(svgml* view, svgelement* instance, svgml* dview, const svgelement* definition, int group,
                uint32_t class_bit) {
  if ((TagType(instance) & class_bit) == 0 || (TagType(definition) & class_bit) == 0) return;
  const uint32_t* handles = nullptr;
  int count = GroupAttributeHandles(group, &handles);
  bool exist = GroupAttributesExist(instance, group) && GroupAttributesExist(definition, group);
  for (int i = 0; i < count; i++) MergeValue(view, instance, dview, definition, handles[i], exist);
}

// The `transform` of a `g`, component by component.
void MergeTransform(svgelement* instance, const svgelement* definition) {
  uint8_t* mine = reinterpret_cast<uint8_t*>(instance) + kGTransformOffset;
  const uint8_t* theirs = reinterpret_cast<const uint8_t*>(definition) + kGTransformOffset;
  for (uint32_t at = 0; at < 36; at += 12) {
    const auto* length = get_svgml_datatype(SVGML_DT_LENGTH);
    if (is_special_value(mine + at, length->undefined_value, length)) memcpy(mine + at, theirs + at, 12);
  }
  for (uint32_t at = 36; at < 64; at += 4) {
    if (Read32(mine, at) == 0x80000000u) Write32(mine, at, Read32(theirs, at));
  }
}

int StyleIfMode(svgml* view, uint32_t offset) {
  uint32_t handle = get_xml_elem_handle(view, offset);
  if (handle == 0) return SVGML_FAIL(kPruliInvalid);
  return apply_matching_styles(view, handle);
}

// Step 8 of a merge: styling the instance and its subtree.
int StyleInstance(svgml* view, uint32_t instance, int outside) {
  svgelement* record = get_svgelem(view, instance, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  // The view is checked: the records are read again as held records.
  uint32_t p = static_cast<uint32_t>(get_apply_style_mode(record));
  if (p == SVGML_APPLY_NOT_GIVEN) p = SVGML_APPLY_AT_PARSE;
  if (!outside && p == SVGML_APPLY_AT_LOAD) return 0;
  bool was_closed = IsClosed(record);
  record->type |= SVGML_ELEM_CLOSED;
  int result = 0;
  if (p == SVGML_APPLY_AT_PARSE) result = apply_matching_styles(view, instance);
  record = HeldRecord(view, instance);
  uint32_t start = get_xml_elem_offset(view, instance);
  for (uint32_t at = start + record->own_size; result == 0;) {
    record = HeldRecord(view, instance);
    if (record == nullptr || at >= start + record->subtree_size) break;
    svgelement* child = HeldElement(view, at);
    if (child == nullptr || child->own_size == 0) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    uint32_t mode = static_cast<uint32_t>(get_apply_style_mode(child));
    if (mode == SVGML_APPLY_AT_LOAD) {
      if (p == SVGML_APPLY_AT_PARSE || (p == SVGML_APPLY_AT_USE && outside)) {
        result = StyleIfMode(view, at);
      } else if (!outside && p == SVGML_APPLY_AT_USE) {
        set_apply_style_mode(child, SVGML_APPLY_AT_USE);
      }
    } else if (mode == SVGML_APPLY_AT_USE && (outside || p == SVGML_APPLY_AT_PARSE)) {
      result = StyleIfMode(view, at);
    }
    child = HeldElement(view, at);
    if (child == nullptr) break;
    at += child->own_size;
  }
  record = HeldRecord(view, instance);
  if (record != nullptr && !was_closed) record->type &= ~static_cast<uint32_t>(SVGML_ELEM_CLOSED);
  return result;
}

// Final values: offset of the final value and size of the value per type.
struct FinalLayout {
  uint32_t number;
  uint32_t final_offset;
  uint32_t size;
};
const FinalLayout kFinalLayouts[] = {
    {kAnimate, 108, 4},        {kAnimateColor, 108, 4},  {kAnimateFixed, 108, 4},      {kAnimateRotate, 108, 4},
    {kAnimateFloat, 108, 4},   {kAnimateEnum, 91, 1},    {kAnimateShortfixed, 102, 2}, {kAnimateShort, 102, 2},
    {kAnimateLength, 132, 12}, {kAnimateScale, 132, 12}, {kAnimateTranslate, 204, 36},
};

bool FromUndefined(uint32_t number, const uint8_t* from) {
  switch (number) {
    case kAnimateEnum:
      return from[0] == kUndefinedByte;
    case kAnimateShortfixed:
    case kAnimateShort:
      return Read16(from, 0) == 0x8000;
    case kAnimateFloat: {
      float value;
      memcpy(&value, from, 4);
      return isnan(value);
    }
    case kAnimateLength:
    case kAnimateTranslate: {
      const auto* length = get_svgml_datatype(SVGML_DT_LENGTH);
      return is_special_value(from, length->undefined_value, length) != 0;
    }
    default:
      return Read32(from, 0) == 0x80000000u;
  }
}

constexpr bool IsAnimationTarget(uint32_t number) {
  return number == kAnimate || number == kAnimateColor || number == kTransform ||
         (number >= kAnimateEnum && number <= kAnimateFloat);
}

constexpr bool IsTransformAnimation(uint32_t number) {
  return number == kAnimateTransform || (number >= kAnimateRotate && number <= kAnimateTranslate);
}

// Whether `offset` is the element at `self` or one of its ancestors (open
// ancestors do not know their subtree size yet, so the parent chain is
// followed).
bool CarriesWidgetType(const svgelement* element) {
  uint32_t number = NumberOf(element);
  return (number == kWidget || number == kSymbol) && Read16(element, kTypeOffset) != 0;
}

// Widget attribute slots of the instance that still hold their undefined
// value take the definition's bytes, level by level.
int MergeWidgetData(svgml* view, uint32_t instance, svgml* dview, uint32_t definition) {
  svgelement* mine = HeldRecord(view, instance);
  const svgelement* theirs = HeldRecord(dview, definition);
  int16_t size = static_cast<int16_t>(Read16(mine, kDataSizeOffset));
  if (size <= 0 || size != static_cast<int16_t>(Read16(theirs, kDataSizeOffset)) || !CarriesWidgetType(mine) ||
      !CarriesWidgetType(theirs)) {
    return 0;
  }
  const pruliwidgetdefinition* chain = get_widget_definition(view, instance);
  mine = HeldRecord(view, instance);
  int32_t end = size;
  for (const pruliwidgetdefinition* level = chain; level != nullptr; level = level->base) {
    if (level->data_size < 0 || level->data_size > end) return SVGML_FAIL(kPruliInvalid);
    int32_t begin = end - level->data_size;
    uint32_t at = SVGML_WIDGET_DATA_OFFSET + static_cast<uint32_t>(begin);
    for (uint32_t i = 0; level->attributes != nullptr && i < level->attribute_count; i++) {
      const pruliwidgetattribute& attribute = level->attributes[i];
      if (attribute.defined == 0) continue;
      const void* undefined = nullptr;
      uint32_t undefined_size = 0;
      if (get_datatype_undefined(attribute.type, &undefined, &undefined_size) != 0 || undefined_size == 0) {
        return SVGML_FAIL(kPruliInvalid);
      }
      bool string = ((attribute.type >> 8) & 0x1F) == SVGML_DT_STRING;
      if (attribute.offset < 0 || attribute.offset + attribute.size > level->data_size ||
          (string ? attribute.size < 2 : static_cast<uint32_t>(attribute.size) != undefined_size) ||
          at + static_cast<uint32_t>(attribute.offset + attribute.size) > mine->own_size ||
          at + static_cast<uint32_t>(attribute.offset + attribute.size) > theirs->own_size) {
        return SVGML_FAIL(kPruliInvalid);
      }
      uint8_t* slot = reinterpret_cast<uint8_t*>(mine) + at + attribute.offset;
      if (memcmp(slot, undefined, string ? 2 : undefined_size) != 0) continue;
      memcpy(slot, reinterpret_cast<const uint8_t*>(theirs) + at + attribute.offset,
             static_cast<size_t>(attribute.size));
    }
    end = begin;
  }
  return 0;
}

bool IsSelfOrAncestor(svgml* view, uint32_t offset, uint32_t self) {
  for (uint32_t at = self; IsDefined(at);) {
    if (at == offset) return true;
    const svgelement* element = HeldElement(view, at);
    if (element == nullptr) return false;
    at = element->parent;
  }
  return false;
}

bool IsComplete(const svgelement* element) {
  return (element->type & (SVGML_ELEM_APPENDED | SVGML_ELEM_ROOT)) == (SVGML_ELEM_APPENDED | SVGML_ELEM_ROOT);
}

constexpr bool IsAnimation(uint32_t number) { return IsAnimationTarget(number) || IsTransformAnimation(number); }

constexpr bool IsTextNumber(uint32_t number) { return number >= 29 && number <= 32; }

// The element types (by number) that take an instance of a definition.
constexpr bool IsInstancing(uint32_t number) {
  return number == kUsemask || number == kCanvas || number == kG || number == kSection || number == kUse ||
         number == kWidget || number == kMask || number == kSymbol;
}

// The types save_elem_references has more to do for than a mask: the
// instancing ones, `set`, animations and texts.
constexpr uint64_t kReferenceNumbers = [] {
  uint64_t numbers = 0;
  for (uint32_t n = 0; n < 64; n++) {
    if (IsInstancing(n) || n == kSet || IsAnimation(n) || IsTextNumber(n)) numbers |= uint64_t{1} << n;
  }
  return numbers;
}();

// The types save_elem_definition looks for a definition of: the top-level
// kinds (canvas, section, svg, use, widget) and usemask, g, mask, symbol.
constexpr bool IsTopLevelNumber(uint32_t number) {
  return number == kCanvas || number == kSection || number == kSvg || number == kUse || number == kWidget;
}
constexpr uint64_t kDefinitionNumbers = [] {
  uint64_t numbers = 0;
  for (uint32_t n = 0; n < 64; n++) {
    if (IsTopLevelNumber(n) || n == kUsemask || n == kG || n == kMask || n == kSymbol) numbers |= uint64_t{1} << n;
  }
  return numbers;
}();

// The slot of the `mask` attribute in a record of a presentation type, as
// get_attr_offset finds it (SVGML_NO_ATTR_OFFSET: none). The parser keeps
// the last one found, and one for each type number of the types other than
// widgets, symbols and the type whose own list follows its record (40):
// the type and the slot, which MaskSlotOf reads.
static_assert(SVGML_ELEM_TYPE_MASK < 1u << kSvgmlParserMaskShift && kSvgmlParserMaskSlots == 64,
              "a mask slot holds the whole type, one for each type number");
inline uint32_t MaskSlotOf(const svgml_parser* parser, const svgelement* element, uint32_t type) {
  uint32_t slot = parser->masks[Number(type)];
  // A presentation type is never 0, the mark of a free entry.
  if ((slot & SVGML_ELEM_TYPE_MASK) == type && (slot >> kSvgmlParserMaskShift) < element->own_size) {
    return slot >> kSvgmlParserMaskShift;
  }
  return SVGML_NO_ATTR_OFFSET;
}

uint32_t MaskOffset(svgml_parser* parser, svgml* view, const svgelement* element, uint32_t type) {
  static const uint32_t mask_attribute = parse_standard_attribute_type("mask", 4);
  if (parser->mask_tag_type == type && parser->mask_offset < element->own_size) return parser->mask_offset;
  uint32_t number = Number(type);
  bool by_type = number != kWidget && number != kSymbol && number != 40;
  uint32_t at = by_type ? MaskSlotOf(parser, element, type) : SVGML_NO_ATTR_OFFSET;
  if (at == SVGML_NO_ATTR_OFFSET) {
    at = get_attr_offset(view, element, mask_attribute, nullptr);
    if (at != SVGML_NO_ATTR_OFFSET && by_type && at < 1u << (32 - kSvgmlParserMaskShift)) {
      parser->masks[number] = type | at << kSvgmlParserMaskShift;
    }
  }
  if (at != SVGML_NO_ATTR_OFFSET) {
    parser->mask_tag_type = type;
    parser->mask_offset = at;
  }
  return at;
}

// Why an animation element cannot animate: the markup error and its
// detail, and whether the element must go.
struct Unplaced {
  const char* message = nullptr;
  const char* detail = nullptr;
  bool remove = false;
};

// Places the value an animation element animates: the offset, in its
// parent's record, of the attribute its `attributeName` names (a transform
// animation's part of the parent's `transform`, which it animates when
// `attributeName` is not set). 0 with `why` empty when placed or when there
// is nothing to place; 0 with `why` filled when the element cannot animate.
int PlaceAnimationTarget(svgml* view, uint32_t handle, Unplaced* why) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t number = NumberOf(element);
  if (IsAnimationTarget(number)) {
    uint32_t target = Read32(element, kAttributeNameOffset);
    if (target == 0) {
      if (number != kTransform) *why = {"Undefined attribute", "attributeName", true};
      return 0;
    }
    if (IsDefined(element->parent)) {
      uint32_t parent = get_xml_elem_handle(view, element->parent);
      if (parent == 0) return SVGML_FAIL(kPruliInvalid);
      uint32_t offset = get_xml_elem_attr_offset(view, parent, target, nullptr);
      element = get_svgelem(view, handle, nullptr);
      Write32(element, kTargetOffset, offset == SVGML_NO_ATTR_OFFSET ? SVGML_NO_OFFSET : offset);
    }
    if (Read32(element, kTargetOffset) == SVGML_NO_OFFSET) {
      *why = {"Invalid value", get_attr_name_by_handle(target, ""), true};
    }
    return 0;
  }
  if (!IsTransformAnimation(number)) return 0;
  if (!IsDefined(element->parent)) {
    *why = {"Illegal element", TagName(view, element), true};
    return 0;
  }
  uint32_t parent = get_xml_elem_handle(view, element->parent);
  if (parent == 0) return SVGML_FAIL(kPruliInvalid);
  uint32_t target = Read32(element, kAttributeNameOffset);
  if (target == 0) {
    target = create_xml_elem_attribute_handle_from_string(view, parent, "transform", 9);
    element = get_svgelem(view, handle, nullptr);
    if (target == 0) {
      *why = {"Cannot animate attribute", "transform", false};
      return 0;
    }
    Write32(element, kAttributeNameOffset, target);
  }
  if (DatatypeOf(target) != SVGML_DT_TRANSFORM) return SVGML_FAIL(kPruliInvalid);
  if (number == kAnimateTransform) {
    *why = {"Undefined attribute", "attributeType", true};
    return 0;
  }
  uint32_t offset = get_xml_elem_attr_offset(view, parent, target, nullptr);
  uint32_t relative = calculate_animate_transform_relative_offset(number);
  if (offset == SVGML_NO_ATTR_OFFSET || relative == SVGML_NO_OFFSET) return SVGML_FAIL(kPruliInvalid);
  element = get_svgelem(view, handle, nullptr);
  Write32(element, kTargetOffset, offset + relative);
  return 0;
}

// Animation targets (steps 1 and 2), text lengths (step 3).
// `element` is the record of `handle` as the caller holds it; *out_moved is
// set when the record may have moved.
int SaveAnimation(svgml* view, uint32_t handle, svgelement* element, bool* failed, bool* out_moved) {
  uint32_t number = NumberOf(element);
  if (IsAnimation(number)) {
    if (!IsComplete(element)) {
      MarkupError(view, element, "Unclosed element", TagName(view, element));
      return 0;
    }
    *out_moved = true;
    Unplaced why;
    int result = PlaceAnimationTarget(view, handle, &why);
    if (result != 0) return result;
    if (why.message != nullptr) MarkupError(view, get_svgelem(view, handle, nullptr), why.message, why.detail);
    if (why.remove) *failed = true;
    return 0;
  }
  if (svgml_is_text_kind(TagType(element))) {
    uint16_t length = Read16(element, kTextLengthOffset);
    if (length == 0x8000) return 0;
    *out_moved = true;
    // Negative lengths are refused by the setter; the record cannot hold more
    // than 32767 bytes of text.
    if (length >= 32767 || length + 1 > get_text_elem_max_capacity(TagType(element)) ||
        resize_text_elem(view, handle, length + 1) != 0) {
      element = get_svgelem(view, handle, nullptr);
      MarkupError(view, element, "Invalid value", "text-length");
      *failed = true;
    }
  }
  return 0;
}

int SaveSet(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (!IsComplete(element)) {
    MarkupError(view, element, "Unclosed element", "set");
    return 0;
  }
  if (!IsDefined(element->parent)) {
    MarkupError(view, element, "Illegal element", "set");
    return 0;
  }
  char href[kHrefCapacity];
  char name[kSetNameCapacity];
  pruli_strlcpy(href, SlotText(element, kSetHrefOffset), sizeof(href));
  pruli_strlcpy(name, SlotText(element, kSetNameOffset), sizeof(name));
  if (href[0] == '\0') {
    MarkupError(view, element, "Undefined attribute", "href");
    return 0;
  }
  if (name[0] == '\0') {
    MarkupError(view, element, "Undefined attribute", "attributeName");
    return 0;
  }
  uint32_t self = get_xml_elem_offset(view, handle);
  const svgelement* parent = get_svgml_elem(view, element->parent, 0);
  if (parent == nullptr) return SVGML_FAIL(kPruliInvalid);
  // From the parent's first child up to the `set` itself.
  uint32_t first = element->parent + parent->own_size;
  uint32_t found = first < self ? find_svgml_elem(view, element->parent, self, 2, 0, href) : SVGML_NO_OFFSET;
  if (!IsDefined(found)) {
    MarkupError(view, element, "Invalid value", href);
    return 0;
  }
  uint32_t target = get_xml_elem_handle(view, found);
  if (target == 0) return SVGML_FAIL(kPruliInvalid);
  uint32_t attribute = create_xml_elem_attribute_handle_from_string(view, target, name, pruli_strlen(name));
  element = get_svgelem(view, handle, nullptr);
  if (attribute == 0) {
    const svgelement* named = IdName(element) > SVGML_NAME_NONE ? element : get_svgelem(view, target, nullptr);
    syntax_error(view, IdName(named), kPruliInvalid, "Unknown attribute", name, pruli_strlen(name));
    return 0;
  }
  // The value slot is decoded into a copy: the setter may move records.
  char value[kSetValueCapacity];
  pruli_strlcpy(value, SlotText(element, kSetValueOffset), sizeof(value));
  int length = pruli_strlen(value);
  if (Id(attribute) != kAttrIdTextBuffer) {
    length = parse_xml_text(view, 0, 0, value, sizeof(value), value, length);
    if (length < 0) length = 0;
    value[length] = '\0';
  }
  parse_and_set_xml_elem_attribute(view, target, attribute, value, length);
  if (glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx) &&
      get_element_record_by_offset(view, get_xml_elem_offset(view, target), 0) != nullptr) {
    int line = get_parsed_line_number(view);
    update_inspector_offset(view, target, attribute, "SET", line > 0 ? line : 0, 0);
  }
  return 0;
}

bool Inspecting(svgml* view) {
  return glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx);
}

// An instance is recorded before its definition is merged into it, so that
// it can take the definition's history.
void RecordInstance(svgml* view, uint32_t element) {
  if (!Inspecting(view)) return;
  int line = get_parsed_line_number(view);
  save_inspector_element(view, get_xml_elem_offset(view, element), line > 0 ? line : 0);
}

// The history an instance takes of its definition; a definition loaded
// while recording was off has none to give.
void CopyInstanceHistory(svgml* view, uint32_t instance, svgml* dview, uint32_t definition) {
  if (!Inspecting(view)) return;
  uint32_t i_offset = get_xml_elem_offset(view, instance);
  uint32_t d_offset = get_xml_elem_offset(dview, definition);
  if (get_element_record_by_offset(view, i_offset, 0) == nullptr ||
      get_element_record_by_offset(dview, d_offset, 0) == nullptr) {
    return;
  }
  copy_inspector_attribute_history(view, dview, i_offset, d_offset, 1);
}

// save_elem_references: masks, instancing, `set` elements, animation
// targets and text lengths.
__attribute__((noinline)) int SaveReferences(svgml_parser* parser, svgelement** held, int outside, svgml* dview,
                                             uint32_t definition, int* failed) {
  svgml* view = parser->view;
  uint32_t handle = parser->current_element;
  svgelement* element = *held != nullptr ? *held : HeldRecord(view, handle, nullptr);
  *held = nullptr;
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  bool moved = false;
  uint32_t type = TagType(element);
  uint32_t number = Number(type);
  // 3. Masks.
  uint32_t at = (type & SVGML_CLASS_PRESENTATION) != 0 ? MaskOffset(parser, view, element, type) : SVGML_NO_ATTR_OFFSET;
  uint16_t mask = at != SVGML_NO_ATTR_OFFSET ? Read16(element, at) : 0;
  if (mask > SVGML_NAME_NONE) {
    moved = true;
    int result = add_use_elem(view, handle, mask, outside);
    if (result == kPruliInvalid) {
      element = HeldRecord(view, handle, nullptr);
      Write16(element, at, 0);
      MarkupError(view, element, "Invalid value", get_svgml_name(view, mask));
    } else if (result != 0) {
      return result;
    }
    element = HeldRecord(view, handle, nullptr);
  }
  // 4. Instancing.
  if (IsInstancing(number)) {
    if (definition != 0) {
      moved = true;
      if (parser->widget_type_copied != 0) {
        Write16(element, kTypeOffset, 0);
        Write16(element, kTypeHandleOffset, 0);
      }
      if (!IsClosed(element)) element->subtree_size = element->own_size;
      RecordInstance(view, handle);
      int result = copy_svgml_block(view, handle, dview, definition, outside);
      if (result != 0) {
        element = HeldRecord(view, handle, nullptr);
        syntax_error(view, IdName(element), kPruliInvalid, "Invalid value", parser->reference, -1);
        *failed = 1;
      }
    } else {
      if ((number == kWidget || number == kUse) && parser->reference[0] == '\0') {
        MarkupError(view, element, "Undefined attribute", "href");
      }
      if (!IsClosed(element)) element->subtree_size = element->own_size;
    }
    parser->widget_type_copied = 0;
    if (moved) element = HeldRecord(view, handle, nullptr);
  }
  // Animation targets and text lengths.
  bool fail = false;
  int result = 0;
  if (number == kSet) {
    moved = true;
    result = SaveSet(view, handle);
  } else {
    result = SaveAnimation(view, handle, element, &fail, &moved);
  }
  if (fail) *failed = 1;
  if (!moved) *held = element;
  return result;
}

// save_elem_definition: the definition an element names, and its widget data.
__attribute__((noinline)) int SaveDefinition(svgml_parser* parser, svgelement** held, svgml** out_view,
                                             uint32_t* out_definition, int* failed) {
  svgml* view = parser->view;
  uint32_t handle = parser->current_element;
  svgelement* element = *held != nullptr ? *held : HeldRecord(view, handle, nullptr);
  *held = element;
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t type = TagType(element);
  uint32_t number = Number(type);
  if ((kDefinitionNumbers >> number & 1) == 0) return 0;
  // 1. The definition.
  if (parser->reference[0] != '\0') {
    svgml* dview = nullptr;
    uint32_t found = SVGML_NO_OFFSET;
    if (find_symbol_elem(view, SVGML_TYPE_SYMBOL, parser->reference, &dview, &found) != 0) {
      find_symbol_elem(view, type, parser->reference, &dview, &found);
    }
    uint32_t self = get_xml_elem_offset(view, handle);
    if (dview == view && IsDefined(found) && IsSelfOrAncestor(view, found, self)) {
      dview = nullptr;  // an element cannot be its own definition
    }
    if (dview != nullptr && IsDefined(found)) {
      *out_view = dview;
      *out_definition = get_xml_elem_handle(dview, found);
      if (*out_definition == 0) return SVGML_FAIL(kPruliInvalid);
    } else {
      syntax_error(view, IdName(element), kPruliInvalid, "Invalid value", parser->reference, -1);
    }
  }
  // Finding the definition moves no record.
  if (number == kG) return 0;
  // 2. Widget data.
  // A viewport of no widget type, with no data and no definition, whose
  // record has its type's size: the steps below find no data and leave the
  // record as it is.
  if (parser->widget_data_resized == 0 && *out_definition == 0 && is_viewport_element_type(type) &&
      element->own_size >= SVGML_WIDGET_DATA_OFFSET && Read16(element, kTypeHandleOffset) == 0 &&
      Read16(element, kTypeOffset) == 0 && Read16(element, kDataSizeOffset) == 0) {
    uint32_t minimum = get_svgelem_struct_size_for_type(type);
    if (element->own_size == (minimum > SVGML_WIDGET_DATA_OFFSET ? minimum : SVGML_WIDGET_DATA_OFFSET)) return 0;
  }
  *held = nullptr;  // the steps below may move the record
  uint32_t first = 0;
  uint32_t total = 0;
  uint32_t own = 0;
  if (calculate_svgml_elem_data_size(view, handle, &first, &total, &own) != 0) return SVGML_FAIL(kPruliInvalid);
  int32_t size = static_cast<int16_t>(Read16(element, kDataSizeOffset));
  if (first != 0) {
    size = static_cast<int32_t>(total);
    Write16(element, kDataSizeOffset, static_cast<uint16_t>(size));
  }
  if (size > SVGML_MAX_DATA_SIZE) {
    Write16(element, kDataSizeOffset, 0);
    MarkupError(view, element, "Invalid value", "data-size");
    *failed = 1;
    return 0;
  }
  if (Read16(element, kTypeOffset) == 0 && *out_definition != 0) {
    const svgelement* definition = get_svgelem(*out_view, *out_definition, nullptr);
    if (definition != nullptr && is_viewport_element_type(TagType(definition)) &&
        Read16(definition, kTypeOffset) != 0) {
      uint16_t type_name = Reintern(view, *out_view, Read16(definition, kTypeOffset));
      uint16_t type_handle = Read16(definition, kTypeHandleOffset);
      element = get_svgelem(view, handle, nullptr);
      Write16(element, kTypeOffset, type_name);
      Write16(element, kTypeHandleOffset, type_handle);
      parser->widget_type_copied = 1;
    }
  }
  if (parser->widget_data_resized == 0 && realloc_svg_elem(view, handle, size) != 0) {
    element = get_svgelem(view, handle, nullptr);
    MarkupError(view, element, "Invalid value", "data-size");
    *failed = 1;
  }
  parser->widget_data_resized = 0;
  return 0;
}

}  // namespace

extern "C" {

int svgml_is_top_level_kind(uint32_t type) { return IsTopLevelNumber(Number(type)) ? 1 : 0; }

int svgml_is_definition_kind(uint32_t type) {
  uint32_t n = Number(type);
  return n == kStyle || n == kManifest || n == kMask || n == kSymbol ? 1 : 0;
}

int svgml_is_text_kind(uint32_t type) { return IsTextNumber(Number(type)) ? 1 : 0; }

int find_symbol_elem(svgml* view, uint32_t type, const char* name, svgml** out_view, uint32_t* out_element) {
  if (!IsView(view) || name == nullptr || out_view == nullptr || out_element == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  *out_view = nullptr;
  *out_element = SVGML_NO_OFFSET;
  if (name[0] == '\0') return kPruliNotFound;
  const char* hash = strchr(name, '#');
  if (hash != nullptr && hash != name) {
    // "file#id": the definition view whose path ends with the file.
    size_t file = static_cast<size_t>(hash - name);
    for (svgml* v = view->definition; v != nullptr; v = v->definition) {
      if (!IsView(v)) continue;
      size_t length = strlen(v->record->path);
      if (length < file || memcmp(v->record->path + length - file, name, file) != 0) continue;
      if (length > file && v->record->path[length - file - 1] != '/') continue;
      if (v->first_offset >= v->end_offset) continue;
      uint32_t found = find_svgml_elem(v, 0, 0, 8, type, hash);
      if (!IsDefined(found)) return kPruliNotFound;
      *out_view = v;
      *out_element = found;
      return 0;
    }
    return kPruliNotFound;
  }
  svgml* last = view;
  for (svgml* v = view; v != nullptr; v = v->definition) {
    if (IsView(v)) last = v;
  }
  svgml* candidates[2] = {view, last != view ? last : nullptr};
  for (svgml* v : candidates) {
    if (v == nullptr || v->first_offset >= v->end_offset) continue;
    uint32_t found = find_svgml_elem(v, 0, 0, 8, type, name);
    if (!IsDefined(found)) continue;
    const svgelement* element = get_svgml_elem(v, found, 0);
    if (element == nullptr || (type != 0 && TagType(element) != type)) continue;
    *out_view = v;
    *out_element = found;
    return 0;
  }
  return kPruliNotFound;
}

int realloc_svg_elem(svgml* view, uint32_t element, int32_t data_size) {
  svgelement* record = HeldRecord(view, element, nullptr);
  if (record == nullptr || !is_viewport_element_type(TagType(record)) || data_size < 0 ||
      data_size > SVGML_MAX_DATA_SIZE) {
    return SVGML_FAIL(kPruliInvalid);
  }
  uint32_t size = SVGML_WIDGET_DATA_OFFSET + ((static_cast<uint32_t>(data_size) + 3u) & ~3u);
  // The record never becomes smaller than its type's record: the fields
  // behind the data start belong to it.
  uint32_t minimum = get_svgelem_struct_size_for_type(TagType(record));
  if (size < minimum) size = minimum;
  if (size != record->own_size) {
    if (resize_xml_elem_in_svgml_buffer(view, element, size) != 0) return SVGML_FAIL(kPruliInvalid);
    record = HeldRecord(view, element, nullptr);
    if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  for (uint32_t word = 0; word < static_cast<uint32_t>(data_size) / 4; word++) {
    Write32(record, SVGML_WIDGET_DATA_OFFSET + word * 4, 0x80000000u);
  }
  const pruliwidgetdefinition* definition = get_widget_definition(view, element);
  if (definition == nullptr) return 0;
  record = HeldRecord(view, element, nullptr);
  if (svgml_is_top_level_kind(TagType(record))) {
    glue_widget_version_func version_of = glueGetWidgetVersionCallback(view->ctx);
    uint32_t version = 0;
    if (version_of == nullptr || version_of(view->ctx, definition, &version) != 0) return SVGML_FAIL(kPruliInvalid);
    Write32(record, kSvgmlWidgetVersionOffset, version);
  }
  // The levels from the most derived: each part ends where the previous one
  // began, the first at the end of the area.
  int32_t end = data_size;
  for (const pruliwidgetdefinition* level = definition; level != nullptr; level = level->base) {
    if (level->data_size < 0 || level->data_size > end) return SVGML_FAIL(kPruliInvalid);
    int32_t begin = end - level->data_size;
    uint8_t* part = reinterpret_cast<uint8_t*>(record) + SVGML_WIDGET_DATA_OFFSET + begin;
    for (uint32_t i = 0; level->attributes != nullptr && i < level->attribute_count; i++) {
      const pruliwidgetattribute& attribute = level->attributes[i];
      if (attribute.defined == 0) continue;
      const void* undefined = nullptr;
      uint32_t size = 0;
      if (get_datatype_undefined(attribute.type, &undefined, &size) != 0) return SVGML_FAIL(kPruliInvalid);
      bool string = ((attribute.type >> 8) & 0x1F) == SVGML_DT_STRING;
      if (attribute.offset < 0 || attribute.offset + attribute.size > level->data_size ||
          (string ? attribute.size < 2 : static_cast<uint32_t>(attribute.size) != size)) {
        return SVGML_FAIL(kPruliInvalid);
      }
      if (string) {
        memset(part + attribute.offset, 0, static_cast<size_t>(attribute.size));
        size = 2;
      }
      memcpy(part + attribute.offset, undefined, size);
    }
    for (uint32_t i = 0; level->defaults != nullptr && i < level->default_count; i++) {
      const pruliwidgetdefault& value = level->defaults[i];
      if (value.enabled == 0 || value.bytes == nullptr || value.size <= 0) continue;
      // A default never reaches outside its level's part.
      if (value.offset < 0 || value.offset + value.size > level->data_size) return SVGML_FAIL(kPruliInvalid);
      memcpy(part + value.offset, value.bytes, static_cast<size_t>(value.size));
    }
    int32_t marks = static_cast<int32_t>((level->attribute_count + 7) / 8);
    if (level->attribute_count > 0) {
      if (marks == 0 || marks >= level->data_size) return SVGML_FAIL(kPruliInvalid);
      memset(part + level->data_size - marks, 0, static_cast<size_t>(marks));
    }
    end = begin;
  }
  return 0;
}

uint32_t calculate_animate_transform_relative_offset(uint32_t type) {
  switch (Number(type)) {
    case kAnimateRotate:
      return 36;
    case kAnimateScale:
      return 52;
    case kAnimateTranslate:
      return 0;
    default:
      return SVGML_FAIL(kPruliInvalidPost), SVGML_NO_OFFSET;
  }
}

int place_svgml_animation_targets(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    if (IsAnimation(NumberOf(element))) {
      uint32_t handle = get_xml_elem_handle(view, at);
      if (handle == 0) return SVGML_FAIL(kPruliInvalid);
      Unplaced why;
      int result = PlaceAnimationTarget(view, handle, &why);
      delete_xml_elem_handle(view, handle);
      if (result != 0) return result;
      if (why.message != nullptr) PRULI_LOG_ERROR(kPruliInvalid, why.message, why.detail);
      element = get_svgml_elem(view, at, 0);
      if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
    }
    at += element->own_size;
  }
  return 0;
}

int copy_svgml_block(svgml* view, uint32_t instance, svgml* dview, uint32_t definition, int outside) {
  svgelement* mine = get_svgelem(view, instance, nullptr);
  const svgelement* theirs = IsView(dview) ? get_svgelem(dview, definition, nullptr) : nullptr;
  if (mine == nullptr || theirs == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Both views are checked: the records are read again as held records.
  uint32_t i_offset = get_xml_elem_offset(view, instance);
  uint32_t d_offset = get_xml_elem_offset(dview, definition);
  // A definition never holds its own instance: the copy would contain itself.
  if (dview == view && IsSelfOrAncestor(view, d_offset, i_offset)) {
    return kPruliInvalid;
  }
  uint32_t copy = theirs->subtree_size - theirs->own_size;
  if (view->end_offset - view->first_offset + copy > SVGML_MAX_INSTANCED_BUFFER) return kPruliNoMemory;
  // 1. Identity.
  if (NumberOf(mine) == kUsemask) {
    if (!IsDefined(mine->parent)) return SVGML_FAIL(kPruliInvalid);
    const svgelement* parent = get_svgml_elem(view, mine->parent, 0);
    if (parent == nullptr || (TagType(parent) & SVGML_CLASS_IDENTITY) == 0) return SVGML_FAIL(kPruliInvalid);
    uint16_t ns = parent->ns;
    uint32_t mode = parent->type & kApplyMask;
    uint16_t id = Reintern(view, dview, IdName(theirs));
    mine = HeldRecord(view, instance);
    theirs = HeldRecord(dview, definition);
    mine->id = id;
    mine->ns = ns;
    mine->type = (mine->type & ~kApplyMask) | mode;
  }
  if ((TagType(mine) & SVGML_CLASS_IDENTITY) != 0 && mine->class_name == 0 &&
      (TagType(theirs) & SVGML_CLASS_IDENTITY) != 0) {
    uint16_t name = Reintern(view, dview, theirs->class_name);
    mine = HeldRecord(view, instance);
    theirs = HeldRecord(dview, definition);
    mine->class_name = name;
  }
  // Interning may grow the name buffer but never moves element records.
  // 2.-4. Events, presentation and font groups.
  MergeGroup(view, mine, dview, theirs, SVGML_GROUP_EVENTS, SVGML_CLASS_EVENTS);
  MergeGroup(view, mine, dview, theirs, SVGML_GROUP_PRESENTATION, SVGML_CLASS_PRESENTATION);
  MergeGroup(view, mine, dview, theirs, SVGML_GROUP_FONT, SVGML_CLASS_FONT);
  // 5. Viewport types.
  if (is_viewport_element_type(TagType(mine)) && is_viewport_element_type(TagType(theirs))) {
    bool had_type = Read16(mine, kTypeOffset) != 0;
    const uint32_t* own = nullptr;
    int count = get_svgelem_own_attribute_handles(view, mine, &own);
    for (int i = 0; i < count; i++) {
      uint32_t id = Id(own[i]);
      if (id == kAttrIdDataSize || id == kAttrIdFilter) continue;
      MergeValue(view, mine, dview, theirs, own[i]);
    }
    if (!had_type && Read16(mine, kTypeOffset) != 0) {
      Write16(mine, kTypeHandleOffset, Read16(theirs, kTypeHandleOffset));
    }
    int result = MergeWidgetData(view, instance, dview, definition);
    if (result != 0) return result;
    mine = HeldRecord(view, instance);
    theirs = HeldRecord(dview, definition);
  }
  // 6. A `g`.
  if (NumberOf(mine) == kG && NumberOf(theirs) == kG) {
    MergeTransform(mine, theirs);
    const uint32_t* own = nullptr;
    int count = get_svgelem_own_attribute_handles(view, mine, &own);
    for (int i = 0; i < count; i++) {
      if (OffsetOf(own[i]) != kGTransformOffset) MergeValue(view, mine, dview, theirs, own[i]);
    }
  }
  // 7. The children.
  if (copy > 0) {
    bool closed = IsClosed(mine);
    uint32_t at = i_offset + mine->subtree_size;
    if (copy_elems_to_svgml_buffer(view, at, i_offset, dview, d_offset + theirs->own_size, copy) != 0) {
      return SVGML_FAIL(kPruliInvalid);
    }
    mine = HeldRecord(view, instance);
    if (mine == nullptr) return SVGML_FAIL(kPruliInvalid);
    if (!closed) mine->subtree_size += copy;
  }
  CopyInstanceHistory(view, instance, dview, definition);
  // 8. Styles.
  return StyleInstance(view, instance, outside);
}

int add_use_elem(svgml* view, uint32_t element, uint16_t mask, int outside) {
  if (!IsView(view) || get_svgelem(view, element, nullptr) == nullptr) return SVGML_FAIL(kPruliInvalid);
  const char* name = get_svgml_name(view, mask);
  svgml* mview = nullptr;
  uint32_t found = SVGML_NO_OFFSET;
  if (name == nullptr || find_symbol_elem(view, SVGML_TYPE_MASK, name, &mview, &found) != 0) return kPruliInvalid;
  const svgelement* definition = get_svgml_elem(mview, found, 0);
  if (definition == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t flags = definition->type & ~static_cast<uint32_t>(SVGML_ELEM_TYPE_MASK);
  uint32_t added = alloc_xml_elem_to_svgml_buffer(view, view->end_offset, element, SVGML_TYPE_USEMASK | flags);
  if (added == 0) return SVGML_FAIL(kPruliNoMemory);
  svgelement* record = get_svgelem(view, added, nullptr);
  record->number = view->next_element_number++;
  uint32_t mask_handle = get_xml_elem_handle(mview, found);
  RecordInstance(view, get_xml_elem_handle(view, added));
  int result = mask_handle != 0 ? copy_svgml_block(view, added, mview, mask_handle, outside) : kPruliInvalid;
  if (result != 0) {
    delete_xml_elem(view, added);
    return result;
  }
  return 0;
}

int save_elem_definition(svgml_parser* parser, svgelement** held, int outside, svgml** out_view,
                         uint32_t* out_definition, int* failed) {
  (void)outside;
  *out_view = nullptr;
  *out_definition = 0;
  // An element of a type that takes no definition, or a `g` without a
  // reference, has nothing to find.
  if (const svgelement* element = *held; element != nullptr) {
    uint32_t number = NumberOf(element);
    if ((kDefinitionNumbers >> number & 1) == 0 || (number == kG && parser->reference[0] == '\0')) return 0;
  }
  return SaveDefinition(parser, held, out_view, out_definition, failed);
}

uint32_t set_widget_attr_type(svgml_parser* parser, const char* name, int length) {
  svgml* view = parser->view;
  uint32_t handle = parser->current_element;
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr || name == nullptr || length <= 0) return SVGML_FAIL(kPruliInvalid), 0;
  char attribute[kSvgmlParserReference];
  int copy = length < kSvgmlParserReference - 1 ? length : kSvgmlParserReference - 1;
  memcpy(attribute, name, static_cast<size_t>(copy));
  attribute[copy] = '\0';
  // 1. The widget: the element's own type, else that of the symbol it names.
  svgml* sview = nullptr;
  uint32_t symbol = SVGML_NO_OFFSET;
  const svgelement* model = nullptr;
  if (Read16(element, kTypeOffset) == 0) {
    const char* reference = Number(TagType(element)) == kWidget
                                ? get_svgml_name(view, Read16(element, kSvgmlWidgetNameOffset))
                                : parser->reference;
    if (reference != nullptr && reference[0] != '\0' &&
        find_symbol_elem(view, SVGML_TYPE_SYMBOL, reference, &sview, &symbol) == 0) {
      model = get_svgml_elem(sview, symbol, 0);
    }
    if (model == nullptr || Read16(model, kTypeOffset) == 0) {
      MarkupError(view, element, "Unknown attribute", attribute);
      return 0;
    }
    element = get_svgelem(view, handle, nullptr);
    Write16(element, kTypeOffset, Reintern(view, sview, Read16(model, kTypeOffset)));
    Write16(element, kTypeHandleOffset, Read16(model, kTypeHandleOffset));
  }
  // 2. The data area of the widget's chain, sized once per element.
  uint32_t first = 0, total = 0, own = 0;
  if (calculate_svgml_elem_data_size(view, handle, &first, &total, &own) != 0) return 0;
  if (first == 0) {
    MarkupError(view, get_svgelem(view, handle, nullptr), "Unknown attribute", attribute);
    return 0;
  }
  element = get_svgelem(view, handle, nullptr);
  if (total > SVGML_MAX_DATA_SIZE) {
    Write16(element, kDataSizeOffset, 0);
    MarkupError(view, element, "Invalid value", "data-size");
    return 0;
  }
  Write16(element, kDataSizeOffset, static_cast<uint16_t>(total));
  if (parser->widget_data_resized == 0) {
    if (realloc_svg_elem(view, handle, static_cast<int32_t>(total)) != 0) return SVGML_FAIL(kPruliInvalid), 0;
    parser->widget_data_resized = 1;
  }
  uint32_t attribute_handle = create_xml_elem_attribute_handle_from_string(view, handle, name, length);
  if (attribute_handle == 0) MarkupError(view, get_svgelem(view, handle, nullptr), "Unknown attribute", attribute);
  return attribute_handle;
}

int save_elem_references(svgml_parser* parser, svgelement** held, int outside, svgml* dview, uint32_t definition,
                         int* failed) {
  // What SaveReferences does for an element of a type whose mask slot is
  // known, with no mask and nothing else to resolve or only what moves no
  // record (the empty subtree of an instancing element without a
  // definition, a text without a length to make room for), done here
  // without a call.
  svgelement* element = *held;
  if (element != nullptr) {
    uint32_t type = TagType(element);
    uint32_t number = Number(type);
    uint32_t at = SVGML_NO_ATTR_OFFSET;
    bool known = true;
    if ((type & SVGML_CLASS_PRESENTATION) != 0) {
      at = MaskSlotOf(parser, element, type);
      known = at != SVGML_NO_ATTR_OFFSET;
    }
    if (known && (at == SVGML_NO_ATTR_OFFSET || Read16(element, at) <= SVGML_NAME_NONE)) {
      if ((kReferenceNumbers >> number & 1) == 0 ||
          (IsTextNumber(number) && Read16(element, kTextLengthOffset) == 0x8000)) {
        return 0;
      }
      if (definition == 0 && IsInstancing(number) && number != kWidget && number != kUse) {
        if (!IsClosed(element)) element->subtree_size = element->own_size;
        parser->widget_type_copied = 0;
        return 0;
      }
    }
  }
  return SaveReferences(parser, held, outside, dview, definition, failed);
}

int record_final_value(svgml* view, uint32_t offset) {
  svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t number = NumberOf(element);
  const FinalLayout* layout = nullptr;
  for (const FinalLayout& entry : kFinalLayouts) {
    if (entry.number == number) layout = &entry;
  }
  if (layout == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t target = Read32(element, kTargetOffset);
  const svgelement* parent = IsDefined(element->parent) ? get_svgml_elem(view, element->parent, 0) : nullptr;
  if (parent == nullptr || !IsDefined(target) || target + layout->size > parent->own_size) {
    return SVGML_FAIL(kPruliInvalid);
  }
  const uint8_t* value = reinterpret_cast<const uint8_t*>(parent) + target;
  uint8_t* record = reinterpret_cast<uint8_t*>(element);
  memcpy(record + layout->final_offset, value, layout->size);
  uint32_t from = number == kAnimateEnum ? 88 : kFromOffset;
  if (FromUndefined(number, record + from)) memcpy(record + from, value, layout->size);
  return 0;
}

int finalize_svgml(svgml* view, int mode) { return svgml_detail::FinalizeViewElements(view, mode, nullptr); }

}  // extern "C"

int svgml_detail::FinalizeViewElements(svgml* view, int mode, bool* out_defs_or_steps) {
  if (!IsView(view) || (mode != kFinalizeAfterParse && mode != kFinalizePreload)) return SVGML_FAIL(kPruliInvalid);
  bool defs_or_steps = false;
  if (out_defs_or_steps != nullptr) *out_defs_or_steps = true;
  uint32_t exempt_end = 0;
  // Passes of steps with nothing to do, applied together before the next
  // step that makes handles (while they take the plain steps, which report
  // nothing, and nothing between them makes or frees a handle).
  uint32_t passes = 0;
  auto apply_passes = [&]() {
    int result = passes != 0 ? PassEmptyHandleScopes(view->ctx, passes) : 0;
    passes = 0;
    return result;
  };
  // The exempt end after the element at `at`, and whether it takes a step.
  auto exempt_after = [&](const svgelement* element, uint32_t at) {
    uint32_t number = NumberOf(element);
    if (at >= exempt_end && (number == kDefs || number == kManifest || number == kSymbol || number == kMask)) {
      return at + element->subtree_size;
    }
    return exempt_end;
  };
  // The apply-style modes that are styled now (the mode read as
  // get_apply_style_mode reads it).
  const uint32_t styled_modes = 1u << SVGML_APPLY_AT_USE | (mode == kFinalizePreload ? 1u << SVGML_APPLY_AT_LOAD : 0u);
  auto takes_step = [&](const svgelement* element, uint32_t at, uint32_t exempt) {
    uint32_t type = element->type;
    if (at >= exempt) {
      if ((styled_modes >> (type >> SVGML_APPLY_STYLE_SHIFT & 3) & 1) != 0) return true;  // styles
      if ((type & SVGML_ELEM_CLOSED) != 0 && (TagType(element) & SVGML_CLASS_PRESENTATION) != 0 &&
          Read8(element, kDisplayOffset) == kDisplayDiscard) {
        return true;  // discards
      }
    }
    // restores
    return mode == kFinalizeAfterParse && (TagType(element) & SVGML_CLASS_TIMING) != 0 &&
           Read8(element, kFinalOffset) == kFinalRestore;
  };
  // The element types is_valid_element_type accepted, by their number.
  uint32_t valid_types[64];
  for (uint32_t& type : valid_types) type = UINT32_MAX;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    // While passes are counted, the records that take no step are read
    // from the view's current block at once, checked as HeldElement checks
    // them: nothing in this loop makes, frees or moves a record or a
    // handle, so the view, its handles and its current block stay as they
    // are. The first record that needs more goes on below.
    const svgml_handle_context* h = view->handles;
    const svgml_block* block = view->current_block;
    if (passes != 0 && h != nullptr && h->lock_held != 0 && view->ctx != nullptr && view->record != nullptr &&
        block != nullptr && block->data != nullptr && view->end_offset >= kSvgmlElemHeaderSize) {
      const uint32_t start = block->start;
      const uint32_t end = block->start + block->used;
      const uint32_t view_end = view->end_offset;
      // The records that lie whole in the block and start before the
      // view's last header: `at` only grows, and never past `end`.
      const uint32_t limit = end < view_end - kSvgmlElemHeaderSize ? end : view_end - kSvgmlElemHeaderSize;
      bool inside = at >= view->first_offset && at >= start;
      while (inside && at < limit) {
        const auto* element = reinterpret_cast<const svgelement*>(block->data + (at - start));
        uint32_t type = TagType(element);
        // A record of at least a header that ends in the block leaves a
        // header's room in it.
        if (element->own_size < kSvgmlElemHeaderSize || end - at < element->own_size ||
            element->subtree_size < element->own_size || view_end - at < element->subtree_size) {
          break;
        }
        uint32_t& valid = valid_types[type & 63];
        if (valid != type) {
          if (is_valid_element_type(type) == 0) break;
          valid = type;
        }
        uint32_t exempt = exempt_after(element, at);
        if (takes_step(element, at, exempt)) break;
        if (Number(type) == kDefs) defs_or_steps = true;
        exempt_end = exempt;
        passes++;
        at += element->own_size;
      }
      if (at >= view->end_offset) break;
    }
    svgelement* element = HeldElement(view, at);
    if (element == nullptr || element->own_size == 0) {
      apply_passes();
      return SVGML_FAIL(kPruliInvalid);
    }
    uint32_t number = NumberOf(element);
    if (number == kDefs) defs_or_steps = true;
    // Definitions are styled and discarded where they are used.
    exempt_end = exempt_after(element, at);
    // Each element's handles live only for its step; a step with nothing
    // to do makes none.
    if (!takes_step(element, at, exempt_end)) {
      if (passes != 0) {
        passes++;
      } else if (IsPlainScopePass(view->ctx)) {
        passes = 1;
      } else if (PassEmptyHandleScope(view->ctx) != 0) {
        return SVGML_FAIL(kPruliInvalid);
      }
      at += element->own_size;
      continue;
    }
    if (apply_passes() != 0) return SVGML_FAIL(kPruliInvalid);
    defs_or_steps = true;
    uint32_t scope = create_temporary_handle_stack(view->ctx);
    if (scope == SVGML_NO_SCOPE_MARK) return SVGML_FAIL(kPruliInvalid);
    int result = 0;
    bool removed = false;
    bool touched = false;  // whether the step may have moved the record
    if (at >= exempt_end) {
      int apply = get_apply_style_mode(element);
      if (apply == SVGML_APPLY_AT_USE || (apply == SVGML_APPLY_AT_LOAD && mode == kFinalizePreload)) {
        touched = true;
        result = StyleIfMode(view, at);
        element = get_svgml_elem(view, at, 0);
        if (element == nullptr) result = SVGML_FAIL(kPruliInvalid);
      }
      if (result == 0 && IsClosed(element) && (TagType(element) & SVGML_CLASS_PRESENTATION) != 0 &&
          Read8(element, kDisplayOffset) == kDisplayDiscard) {
        uint32_t handle = get_xml_elem_handle(view, at);
        if (handle == 0 || remove_xml_elem_from_svgml_buffer(view, handle) != 0) result = SVGML_FAIL(kPruliInvalid);
        removed = true;
      }
    }
    if (result == 0 && !removed && mode == kFinalizeAfterParse && (TagType(element) & SVGML_CLASS_TIMING) != 0 &&
        Read8(element, kFinalOffset) == kFinalRestore) {
      touched = true;
      result = record_final_value(view, at);
    }
    if (delete_temporary_handle_stack(view->ctx, scope) != 0 && result == 0) result = SVGML_FAIL(kPruliInvalid);
    if (result != 0) return SVGML_FAIL(kPruliInvalid);
    if (removed) continue;  // the next element now lies at this offset
    if (touched) {
      element = get_svgml_elem(view, at, 0);
      if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
    }
    at += element->own_size;
  }
  if (apply_passes() != 0) return SVGML_FAIL(kPruliInvalid);
  if (out_defs_or_steps != nullptr) *out_defs_or_steps = defs_or_steps;
  return update_svgml_state(view);
}

extern "C" {

int svgml_preload_finish(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  uint32_t saved = view->state_flags;
  view->state_flags |= SVGML_STATE_EDITABLE;
  int result = finalize_svgml(view, kFinalizePreload) != 0 ? SVGML_FAIL(kPruliInvalid) : 0;
  view->state_flags |= SVGML_STATE_EDITABLE;  // the view state was brought up to date
  bool texts = (view->load_flags & (SVGML_LOAD_READ_ONLY | 0x20)) == 0;
  bool sized = glueIsEnabled(view->ctx, kGlueFeatureUnnamedTopLevel) != 0;
  uint32_t exempt_end = 0;
  for (uint32_t at = view->first_offset; result == 0 && at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    uint32_t number = NumberOf(element);
    if (at >= exempt_end && (number == kStyle || number == kManifest || number == kMask || number == kSymbol)) {
      exempt_end = at + element->subtree_size;
    }
    uint32_t buffer = get_text_buffer_offset(TagType(element));
    if (buffer != 0 && svgml_is_text_kind(TagType(element))) {
      char* text = reinterpret_cast<char*>(element) + buffer;
      uint16_t length = Read16(element, kTextBufferLengthOffset);
      if (texts && length > 1 && text[0] == '~' && text[1] == '~') {
        // Two leading tildes stand for one literal tilde.
        memmove(text, text + 1, length - 1u);
        text[length - 1] = '\0';
        Write16(element, kTextBufferLengthOffset, static_cast<uint16_t>(length - 1));
      } else if (texts && length > 1 && text[0] == '~') {
        // A localization key; a key without translation stays as it is.
        uint32_t handle = get_xml_elem_handle(view, at);
        if (handle == 0) {
          result = SVGML_FAIL(kPruliInvalid);
          break;
        }
        localize_text_buffer_attribute(view, handle);
        element = get_svgml_elem(view, at, 0);
        if (element == nullptr) break;
      }
      if (sized && at >= exempt_end && Read16(element, kTextCapacityOffset) <= 1 &&
          Read16(element, kTextLengthOffset) != 0 && text[0] == '\0' && text[1] == '\1') {
        uint32_t handle = get_xml_elem_handle(view, at);
        if (handle == 0 || resize_text_elem(view, handle, 4) != 0) result = SVGML_FAIL(kPruliInvalid);
        element = get_svgml_elem(view, at, 0);
        if (element == nullptr) break;
      }
    }
    at += element->own_size;
  }
  if (result == 0 && discard_defs_elements(view, 120 /* "after-preload" */) != 0) result = SVGML_FAIL(kPruliInvalid);
  view->state_flags =
      (view->state_flags & ~static_cast<uint32_t>(SVGML_STATE_EDITABLE)) | (saved & SVGML_STATE_EDITABLE);
  if (result == 0 && compact_svgml_buffer(view) != 0) result = SVGML_FAIL(kPruliInvalid);
  return result;
}

}  // extern "C"
