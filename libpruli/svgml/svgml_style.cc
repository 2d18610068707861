// Styles: the `style` record (compiled selector, string area, declaration
// slots), compiling selectors, declarations, the apply-style mode, and
// styling an element by the rules that match it.
#include "svgml/svgml_style.h"

#include "glue/glue.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_style_cache.h"

using namespace svgml_detail;

namespace {

// Keeps each style rule in one record and applies matching rules to elements. After the fixed
// fields come the compiled selector words, then the string area, then free space, and the
// declaration slots fill the record backwards from its end. Compiling a selector or adding a
// declaration may resize the record, so record pointers are fetched again from the handle after
// such steps. Styling an element gathers candidate rules from the style caches of its view and the
// linked definition views, checks their selectors, sorts the matches strongest first, and sets
// only attributes that are still undefined.
constexpr uint32_t kAttrApplyStyle = 5;
constexpr uint32_t kWidgetNumber = SVGML_TYPE_WIDGET & 0x3F;
constexpr uint32_t kMaxRecord = kSvgmlBlockSize;
// A compiled name word has 8 bits for the offset into the selector text and 7 bits for the length,
// which gives the limits 255 and 127.
constexpr uint32_t kMaxWordOffset = 255;
constexpr uint32_t kMaxWordLength = 127;
constexpr uint32_t kMaxCompoundWords = 254;
constexpr int kTooManyOutsideParse = kPruliTooLarge;
// Bounds the walk along `definition` links, so that it ends even if the chain loops.
constexpr int kMaxDefinitionLinks = 64;
// Values shorter than this are copied to the stack while being applied; longer ones go to pool
// memory.
constexpr int kValueCopy = 512;
// Enum values of the apply-style keywords.
constexpr int8_t kAtParse = 93;
constexpr int8_t kAtUse = 94;
constexpr int8_t kAtLoad = 95;

uint32_t SelectorLength(const svgelement* style) { return Read16(style, kStyleSelectorLengthOffset); }
uint32_t StringLength(const svgelement* style) { return Read16(style, kStyleStringLengthOffset); }
uint32_t DeclarationCount(const svgelement* style) { return Read8(style, kStyleAttributeCountOffset); }
uint8_t* Bytes(svgelement* element) { return reinterpret_cast<uint8_t*>(element); }
const uint8_t* Bytes(const svgelement* element) { return reinterpret_cast<const uint8_t*>(element); }
// The area begins right after the selector words, so its address changes whenever a word is added
// or the selector is cleared. Offsets stored in slots are relative to this start and stay valid.
char* StringArea(svgelement* style) {
  return reinterpret_cast<char*>(Bytes(style) + kStyleBufferOffset + SelectorLength(style));
}
// The NUL-terminated text at an offset of the string area; none when it
// does not lie inside the area.
const char* TextAt(const svgelement* style, uint32_t at, int* out_length) {
  uint32_t used = StringLength(style);
  uint32_t area = kStyleBufferOffset + SelectorLength(style);
  // Checks the whole area against the record size, not just this text, before any byte is read.
  if (at >= used || area + used > style->own_size) return nullptr;
  const char* text = reinterpret_cast<const char*>(Bytes(style) + area) + at;
  int length = pruli_strnlen(text, static_cast<int>(used - at));
  // No NUL was found before the end of the used area, so the text is not terminated inside it.
  if (static_cast<uint32_t>(length) >= used - at) return nullptr;
  *out_length = length;
  return text;
}
// Slot 0 occupies the last bytes of the record and higher indexes lie below it. The offsets depend
// on own_size, so the slots must be moved whenever the size changes.
uint32_t SlotOffset(const svgelement* style, uint32_t index) {
  return style->own_size - kStyleDeclarationSize * (index + 1);
}

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameByte(char c) { return is_alphanum(static_cast<uint8_t>(c)) != 0; }
// Where a simple selector's name ends.
bool EndsName(char c) { return IsSpaceByte(c) || c == '#' || c == '+' || c == '.' || c == '>'; }
// Between compounds.
bool IsCombinatorByte(char c) { return IsSpaceByte(c) || c == '>' || c == '+'; }

// Gives null for a handle whose element is not a style, so callers can go on to use the style
// offsets without another type test.
svgelement* StyleRecord(svgml* view, uint32_t handle) {
  svgelement* style = get_svgelem(view, handle, nullptr);
  if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE) return nullptr;
  return style;
}

uint32_t RoundUp4(uint32_t n) { return (n + 3) & ~3u; }

// Selector words and strings are padded together to a multiple of 4. With 6 bytes of words, 9 of
// strings and an extra of 2, the 17 bytes take 20. Only existing slots are counted, so a caller
// adding a declaration has to include the new slot in `extra`.
uint32_t NeededSize(const svgelement* style, uint32_t extra) {
  return kStyleBufferOffset + RoundUp4(SelectorLength(style) + StringLength(style) + extra) +
         kStyleDeclarationSize * DeclarationCount(style);
}

bool Fits(const svgelement* style, uint32_t extra) { return NeededSize(style, extra) <= kMaxRecord; }

// Gives an empty string for the reserved ids and for unknown names, so callers can compare without
// testing for null.
const char* NameText(svgml* view, uint16_t id) {
  if (id <= SVGML_NAME_NONE) return "";
  const char* text = get_svgml_name(view, id);
  return text != nullptr ? text : "";
}

const char* ClassText(svgml* view, const svgelement* element) {
  // Only types with the identity class bit have the class and id fields; for others the text is
  // empty and no class or id selector can match.
  return (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? NameText(view, element->class_name) : "";
}
const char* IdText(svgml* view, const svgelement* element) {
  return (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? NameText(view, element->id) : "";
}
uint16_t IdName(const svgelement* element) {
  return (TagType(element) & SVGML_CLASS_IDENTITY) != 0 && element->id > SVGML_NAME_NONE ? element->id : 0;
}

// Compares whole words separated by white space: with classes "big red", the word "red" matches
// and "re" does not, because the lengths must be equal too.
bool HasClassWord(const char* classes, const char* word, uint32_t length) {
  const char* at = classes;
  while (*at != '\0') {
    while (IsSpaceByte(*at)) at++;
    const char* start = at;
    while (*at != '\0' && !IsSpaceByte(*at)) at++;
    if (static_cast<uint32_t>(at - start) == length && pruli_memcmp(start, word, static_cast<int>(length)) == 0) {
      return true;
    }
  }
  return false;
}

// The start of compound `index` (from the left) in the selector text.
const char* CompoundStart(const char* text, uint32_t index) {
  const char* at = text;
  for (uint32_t i = 0; i < index && *at != '\0'; i++) {
    while (*at != '\0' && !IsCombinatorByte(*at)) at++;
    while (IsCombinatorByte(*at)) at++;
  }
  return at;
}

// The type name at the start of a compound equals the widget name.
bool WidgetNameMatches(const char* compound, const char* widget) {
  uint32_t length = static_cast<uint32_t>(pruli_strlen(widget));
  if (length == 0 || pruli_strncmp(compound, widget, static_cast<int>(length)) != 0) return false;
  // The prefix matched, but the type name must also end here: widget "dial" fits "dial.big" and
  // not "dialog".
  char next = compound[length];
  return next == '\0' || IsSpaceByte(next) || next == '+' || next == '>' || next == '.' || next == '#';
}

// What one rule's match needs: the compiled words, the selector text they point into, and the
// number of compounds. Both the words and the text belong to the rule's view, which may differ
// from the element's view.
struct Selector {
  svgml* view;  // the rule's view
  const uint8_t* words;
  const char* text;
  uint32_t compounds;
};

// Tests one compound against one element. The header carries the word count in bits 0-7, the
// combinator to its left in bits 8-9 and the type number in bits 10-15; the type test and each
// name word must all succeed.
bool CompoundMatches(svgml* view, const svgelement* element, const Selector& selector, uint32_t first_word,
                     uint16_t header, uint32_t index) {
  uint32_t type = header >> 10 & 0x3F;
  // Type 0 stands for "*" or for no type name at all, and accepts every element.
  if (type != 0) {
    if ((TagType(element) & 0x3F) != type) return false;
    // All widgets share one type number, so the name itself has to be compared, taken from the
    // selector text because the compiled header does not hold it.
    if (type == kWidgetNumber) {
      const char* widget = NameText(view, Read16(element, kSvgmlWidgetNameOffset));
      if (!WidgetNameMatches(CompoundStart(selector.text, index), widget)) return false;
    }
  }
  uint32_t count = header & 0xFF;
  if (count == 0) return true;
  const char* classes = ClassText(view, element);
  const char* id = IdText(view, element);
  size_t text_length = static_cast<size_t>(pruli_strlen(selector.text));
  for (uint32_t i = count; i > 0; i--) {
    // Example: 0x8406 is a class name (bit 15 set) of 4 characters at offset 6 of the selector
    // text.
    uint16_t word = Read16(selector.words, first_word + 2 * (i - 1));
    uint32_t at = word & 0xFF;
    uint32_t length = word >> 8 & 0x7F;
    // A word reaching past the end of the text cannot match, and the test keeps the comparisons
    // below inside the string.
    if (at + length > text_length) return false;
    const char* name = selector.text + at;
    if ((word & 0x8000) != 0) {
      if (!HasClassWord(classes, name, length)) return false;
    } else if (static_cast<uint32_t>(pruli_strlen(id)) != length ||
               pruli_memcmp(id, name, static_cast<int>(length)) != 0) {
      return false;
    }
  }
  return true;
}

const svgelement* ParentOf(svgml* view, const svgelement* element) {
  // An element at the top has no defined parent; the null ends the search for ancestors.
  if (!IsDefined(element->parent)) return nullptr;
  return get_svgml_elem(view, element->parent, 0);
}

// Whether the compiled selector of the rule matches the element (the
// subject compound against the element, the compounds on its left against
// its ancestors).
int RuleMatches(svgml* view, const svgelement* element, svgml* rule_view, const svgelement* rule) {
  uint32_t length = SelectorLength(rule);
  Selector selector{rule_view, Bytes(rule) + kStyleBufferOffset,
                    NameText(rule_view, Read16(rule, kStyleSelectorNameOffset)), 0};
  // Count the compounds from the right.
  for (int32_t pos = static_cast<int32_t>(length) - 2; pos >= 0;) {
    uint16_t header = Read16(selector.words, static_cast<uint32_t>(pos));
    pos -= 2 * static_cast<int32_t>(header & 0xFF) + 2;
    selector.compounds++;
    if (pos < -2) return SVGML_FAIL(kPruliInvalidPost), -1;
  }
  uint32_t pos = length - 2;
  uint32_t index = selector.compounds - 1;
  // Zero while the subject compound is being tested, so a mismatch on the element itself fails at
  // once and does not climb to its parents.
  uint32_t combinator = 0;
  const svgelement* current = element;
  for (;;) {
    uint16_t header = Read16(selector.words, pos);
    uint32_t count = header & 0xFF;
    if (2 * count > pos) return SVGML_FAIL(kPruliInvalidPost), -1;
    uint32_t first_word = pos - 2 * count;
    if (CompoundMatches(view, current, selector, first_word, header, index)) {
      // Words starting at byte 0 belong to the leftmost compound, so the whole selector has
      // matched.
      if (first_word == 0) return 1;
      // The combinator is kept in the header of the compound on its right, so it must be read
      // before moving left.
      combinator = header >> 8 & 3;
      current = ParentOf(view, current);
      if (current == nullptr) return 0;
      pos = first_word - 2;
      index--;
    } else if (combinator == 2) {
      current = ParentOf(view, current);
      if (current == nullptr) return 0;
    } else {
      return 0;
    }
  }
}

void TooManyMatches(svgml* view, const svgelement* element) {
  const char* id = IdName(element) != 0 ? get_svgml_name(view, element->id) : nullptr;
  // While the view is being read this counts as a syntax error; afterwards it goes to the log with
  // the view's path and the element's id.
  if ((view->state_flags & SVGML_STATE_READING) != 0) {
    syntax_error(view, IdName(element), kPruliInvalid, "Too many matching styles", nullptr, -1);
  } else {
    glueWriteLogEntry(view->record->path, 0, kTooManyOutsideParse, "Too many matching styles", nullptr, id);
  }
}

// Insertion sort, largest key first. ApplyRule leaves defined attributes alone, so the first rule
// to set an attribute keeps it, and the strongest rule must come first.
void SortMatches(svgml_style_match_list* matches) {
  for (int i = 1; i < matches->count; i++) {
    svgml_style_match entry = matches->entries[i];
    int j = i;
    while (j > 0 && matches->entries[j - 1].key < entry.key) {
      matches->entries[j] = matches->entries[j - 1];
      j--;
    }
    matches->entries[j] = entry;
  }
}

bool StoredAsText(uint32_t key) {
  if ((key & SVGML_STYLE_NAME_KEY) != 0) return true;
  // A parsed value must fit the 4-byte slot; wider datatypes stay text.
  return attr_is_stored_as_string_in_style(key) != 0 || get_datatype_size(key) > 4;
}

// The inspector's record of a value a rule gave (when both the element and
// the rule have records).
void RecordStyled(svgml* view, uint32_t element, uint32_t attribute, const svgml_style_match& match) {
  // Costs nothing further unless the inspector is both compiled in as a feature and enabled for
  // this context.
  if (!glueIsEnabled(view->ctx, kGlueFeatureInspector) || !is_inspector_enabled(view->ctx)) return;
  uint32_t offset = get_xml_elem_offset(view, element);
  uint32_t rule = get_xml_elem_offset(match.view, match.handle);
  if (offset == SVGML_NO_OFFSET || rule == SVGML_NO_OFFSET ||
      get_element_record_by_offset(view, offset, 0) == nullptr ||
      get_element_record_by_offset(match.view, rule, 0) == nullptr) {
    return;
  }
  char value[kInspectorValueSize];
  if (get_xml_elem_attribute_as_string(view, element, attribute, value, sizeof(value)) != 0) return;
  update_inspector_css(view, element, attribute, value, match.view, match.handle);
}

// Applies one rule's declarations, from the last declared to the first.
int ApplyRule(svgml* view, uint32_t element, const svgml_style_match& match) {
  svgelement* rule = get_svgelem(match.view, match.handle, nullptr);
  if (rule == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t count = DeclarationCount(rule);
  for (uint32_t i = count; i > 0; i--) {
    // Setting the previous attribute may have moved or changed the rule, so it is fetched again
    // and its count compared, since the slot index is only meaningful for an unchanged count.
    rule = get_svgelem(match.view, match.handle, nullptr);
    if (rule == nullptr || DeclarationCount(rule) != count) return SVGML_FAIL(kPruliInvalid);
    uint32_t key = Read32(rule, SlotOffset(rule, i - 1));
    uint32_t value = Read32(rule, SlotOffset(rule, i - 1) + 4);
    uint32_t attribute = 0;
    // The attribute's name, copied for the report: records of the rule's
    // view may move while the attribute is set.
    char name[64] = {};
    int length = 0;
    // A key with this bit set holds the string-area offset of a name that is not a standard
    // attribute; otherwise the key is an attribute handle.
    if ((key & SVGML_STYLE_NAME_KEY) != 0) {
      const char* stored = TextAt(rule, key & ~SVGML_STYLE_NAME_KEY, &length);
      if (stored == nullptr) return SVGML_FAIL(kPruliInvalidPost);
      pruli_strlcpy(name, stored, sizeof(name));
    } else {
      attribute = create_xml_elem_attribute_handle(view, element, key);
      if (attribute == 0) {
        if (is_existing_xml_elem_attribute(view, element, key)) continue;
        pruli_strlcpy(name, get_attr_name_by_handle(key, "Undefined arttribute."), sizeof(name));
      }
    }
    if (attribute == 0) {
      // Second attempt, by name: it serves unknown names and handles that gave nothing for this
      // element. If this fails as well, the element does not take the attribute and the
      // declaration is passed over without a report.
      attribute = create_xml_elem_attribute_handle_from_string(view, element, name, pruli_strlen(name));
      if (attribute == 0) continue;
    } else {
      pruli_strlcpy(name, get_attr_name_by_handle(attribute, ""), sizeof(name));
    }
    if (!is_xml_elem_attribute_undefined(view, element, attribute)) continue;
    int result;
    if (StoredAsText(key)) {
      // The text is copied out of the rule: setting the attribute may move
      // records of the rule's view.
      const char* text = TextAt(rule, value, &length);
      if (text == nullptr) return SVGML_FAIL(kPruliInvalidPost);
      char local[kValueCopy];
      // The copy needs length + 1 bytes, so a text of up to 511 characters fits the local buffer.
      char* copy =
          length < kValueCopy ? local : static_cast<char*>(glueAllocMemory(view->ctx, kSvgmlPoolElements, length + 1));
      if (copy == nullptr) return SVGML_FAIL(kPruliNoMemory);
      pruli_memcpy(copy, text, length + 1);
      result = parse_and_set_xml_elem_attribute(view, element, attribute, copy, length);
      if (copy != local) glueFreeMemory(view->ctx, copy);
    } else {
      uint8_t bytes[4];
      pruli_memcpy(bytes, &value, 4);
      // Name ids belong to the view that interned them. A rule from a definition view has its name
      // interned again in the element's view, while the reserved ids are used as they are.
      if ((attribute >> 8 & 0x1F) == SVGML_DT_NAME && match.view != view) {
        uint16_t id = Read16(bytes, 0);
        uint16_t interned = id <= SVGML_NAME_NONE ? id : create_svgml_name(view, NameText(match.view, id));
        if (interned == 0 && id != 0) return SVGML_FAIL(kPruliInvalid);
        Write16(bytes, 0, interned);
      }
      result = set_xml_elem_attribute(view, element, attribute, bytes, get_datatype_size(attribute));
    }
    if (result != 0) {
      const svgelement* target = get_svgelem(view, element, nullptr);
      syntax_error(view, target != nullptr ? IdName(target) : 0, result, "Failed to set styled attribute", name, -1);
    }
    // Done even when setting the value failed above; only the inspector record depends on success.
    if (mark_xml_elem_attribute_as_styled(view, element, attribute) != 0) return SVGML_FAIL(kPruliInvalid);
    if (result == 0) RecordStyled(view, element, attribute, match);
  }
  return 0;
}

// Collects candidates from one rule view's cache by each class word, then by id, then by type
// number. The lookup order does not affect the result, as matches are sorted later and duplicates
// dropped by match_style_iterator.
int LookUp(svgml* view, const svgelement* element, const char* classes, const char* id, svgml* rule_view,
           uint32_t priority, svgml_style_match_list* matches) {
  svgml_style_cache_iterator iterator;
  for (const char* at = classes; *at != '\0';) {
    while (IsSpaceByte(*at)) at++;
    const char* start = at;
    while (*at != '\0' && !IsSpaceByte(*at)) at++;
    // Trailing blanks leave an empty word, which is not looked up.
    if (at == start) continue;
    if (style_cache_get_by_class(rule_view, &iterator, start, static_cast<int>(at - start)) != 0) return kPruliInvalid;
    int result = match_style_iterator(view, element, classes, id, rule_view, priority, matches, &iterator);
    if (result != 0) return result;
  }
  if (id[0] != '\0') {
    if (style_cache_get_by_id(rule_view, &iterator, id, pruli_strlen(id)) != 0) return kPruliInvalid;
    int result = match_style_iterator(view, element, classes, id, rule_view, priority, matches, &iterator);
    if (result != 0) return result;
  }
  if (style_cache_get_by_type(rule_view, &iterator, TagType(element) & 0x3F) != 0) return kPruliInvalid;
  return match_style_iterator(view, element, classes, id, rule_view, priority, matches, &iterator);
}

}  // namespace

extern "C" {

// Decides by the datatype number in bits 8-12 of the handle: 0x0512 has number 5 and is kept as
// text. An out-of-range number is reported and answered with 0.
int attr_is_stored_as_string_in_style(uint32_t handle) {
  uint32_t number = handle >> 8 & 0x1F;
  if (number >= SVGML_DT_COUNT) return SVGML_FAIL(kPruliInvalid), 0;
  switch (number) {
    case 0:
    case 5:
    case 7:
    case 9:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 28:
    case 29:
      return 1;
    default:
      return 0;
  }
}

int get_apply_style_mode(const svgelement* element) {
  return static_cast<int>(element->type >> SVGML_APPLY_STYLE_SHIFT & 3);
}

// The mode takes two bits of the type word; the other bits, including the element type, are
// preserved.
void set_apply_style_mode(svgelement* element, int mode) {
  element->type = (element->type & ~static_cast<uint32_t>(SVGML_ELEM_APPLY_STYLE_MASK)) |
                  (static_cast<uint32_t>(mode) & 3) << SVGML_APPLY_STYLE_SHIFT;
}

// Slides the strings down over the words. Their offsets are relative to the string area and stay
// correct, while the record keeps its size.
void clear_parsed_style_selector(svgelement* style) {
  if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE) return;
  uint32_t selector = SelectorLength(style);
  if (selector == 0) return;
  pruli_memmove(Bytes(style) + kStyleBufferOffset, Bytes(style) + kStyleBufferOffset + selector,
                static_cast<int>(StringLength(style)));
  Write16(style, kStyleSelectorLengthOffset, 0);
}

// Makes room for `extra` bytes between the strings and the slots, and with 0 trims the record to
// its exact need. Growth adds some slack so that the next small additions need no resize. Callers
// must fetch the record again afterwards.
int resize_svgstyle_buffer(svgml* view, uint32_t handle, int extra) {
  svgelement* style = StyleRecord(view, handle);
  if (style == nullptr || extra < 0) return SVGML_FAIL(kPruliInvalid);
  uint32_t needed = NeededSize(style, static_cast<uint32_t>(extra));
  uint32_t own = style->own_size;
  if (own == needed) return 0;
  uint32_t target;
  if (extra == 0) {
    target = needed;
  } else if (own < needed) {
    target = needed + kStyleGrowth;
    if (target > kMaxRecord) target = needed;  // the slack stops at the largest record
  } else {
    return 0;
  }
  if (target > kMaxRecord) return SVGML_FAIL_MSG(kPruliInvalid, "Style record too large");
  uint32_t slots = kStyleDeclarationSize * DeclarationCount(style);
  // When shrinking, the slots are moved down first, because the resize cuts off the end where they
  // lie. When growing they can move up only after the new space exists.
  if (target < own) {
    pruli_memmove(Bytes(style) + target - slots, Bytes(style) + own - slots, static_cast<int>(slots));
    if (resize_xml_elem_in_svgml_buffer(view, handle, target) != 0) return SVGML_FAIL(kPruliInvalid);
    style = StyleRecord(view, handle);
    if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
  } else {
    if (resize_xml_elem_in_svgml_buffer(view, handle, target) != 0) return SVGML_FAIL(kPruliInvalid);
    style = StyleRecord(view, handle);
    if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
    pruli_memmove(Bytes(style) + target - slots, Bytes(style) + own - slots, static_cast<int>(slots));
  }
  // The free space between the strings and the slots is kept zeroed.
  uint32_t used = kStyleBufferOffset + SelectorLength(style) + StringLength(style);
  pruli_memset(Bytes(style) + used, 0, static_cast<int>(target - slots - used));
  return 0;
}

// Opens a two-byte gap between the words and the strings and puts the word there. `record`
// receives the current address of the style, which the resize may have changed.
int append_to_svgstyle_selector(svgml* view, uint32_t handle, svgelement** record, uint16_t word) {
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (resize_svgstyle_buffer(view, handle, 2) != 0) return kPruliInvalid;
  svgelement* style = StyleRecord(view, handle);
  if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t selector = SelectorLength(style);
  uint8_t* end = Bytes(style) + kStyleBufferOffset + selector;
  pruli_memmove(end + 2, end, static_cast<int>(StringLength(style)));
  Write16(end, 0, word);
  Write16(style, kStyleSelectorLengthOffset, static_cast<uint16_t>(selector + 2));
  *record = style;
  return 0;
}

// Compiles the text from left to right into name words and one header per compound, adding up the
// specificity on the way. Blank text leaves no compiled words and specificity 0. If compiling
// fails, the words already added are removed, so no half-compiled selector stays behind.
int parse_and_set_style_selector(svgml* view, uint32_t handle, const char* text, int length) {
  svgelement* style = StyleRecord(view, handle);
  if (style == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  clear_parsed_style_selector(style);
  Write16(style, kStyleSpecificityOffset, 0);
  while (length > 0 && IsSpaceByte(*text)) text++, length--;
  while (length > 0 && IsSpaceByte(text[length - 1])) length--;
  uint16_t name = length > 0 ? create_svgml_name_n(view, text, length) : static_cast<uint16_t>(SVGML_NAME_EMPTY);
  if (length > 0 && name <= SVGML_NAME_NONE) return SVGML_FAIL(kPruliNoMemory);
  // Interning the name may have moved the record, so the pointer is renewed before writing to it.
  style = StyleRecord(view, handle);
  if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
  Write16(style, kStyleSelectorNameOffset, name);
  if (length == 0) return 0;
  // The words point into the interned text.
  const char* t = NameText(view, name);
  uint32_t n = static_cast<uint32_t>(length);
  uint32_t specificity = 0;
  uint32_t combinator = 0;
  uint32_t i = 0;
  // For errors in the selector text: reports them as syntax errors and removes the partial words.
  auto fail = [&](const char* message, const char* detail, int detail_length) {
    syntax_error(view, 0, kPruliInvalid, message, detail, detail_length);
    svgelement* record = StyleRecord(view, handle);
    if (record != nullptr) clear_parsed_style_selector(record);
    return kPruliInvalid;
  };
  // Does the same cleanup for failures that are reported by code instead of as a syntax error.
  auto internal = [&](int code) {
    svgelement* record = StyleRecord(view, handle);
    if (record != nullptr) clear_parsed_style_selector(record);
    return SVGML_FAIL(code);
  };
  for (;;) {
    uint32_t count = 0;
    uint32_t type = 0;
    bool has_type = false;
    while (i < n && !IsCombinatorByte(t[i])) {
      char c = t[i];
      if (c == '*') {
        if (has_type) return internal(kPruliInvalid);
        // "*" counts as the compound's type but leaves the number 0, so a second type name in the
        // same compound is refused.
        has_type = true;
        specificity += 1;
        i++;
        continue;
      }
      bool simple = c == '#' || c == '.';
      uint32_t start = simple ? i + 1 : i;
      uint32_t end = start;
      while (end < n && !EndsName(t[end])) {
        if (!IsNameByte(t[end])) return fail("Selector has illegal character", t + end, 1);
        end++;
      }
      if (!simple) {
        if (has_type) return internal(kPruliInvalid);
        uint32_t tag = parse_xml_elem_tag_type(t + start, static_cast<int>(end - start));
        // A tag that is not a known type is taken as a widget name and compared as text when
        // matching.
        type = tag == SVGML_NO_OFFSET ? kWidgetNumber : (tag & 0x3F);
        has_type = true;
        specificity += 1;
        i = end;
        continue;
      }
      uint32_t size = end - start;
      if (size == 0) return fail("Empty simple selector", nullptr, -1);
      if (start > kMaxWordOffset || size > kMaxWordLength) {
        return fail("Too long style selector", t + start, static_cast<int>(size));
      }
      if (count >= kMaxCompoundWords) return internal(kPruliInvalid);
      // Asks for 4 bytes, enough for this word and the compound's header, so that a selector that
      // is too long is reported here and not as a failed resize.
      if (!Fits(style, 4)) return fail("Too long style selector", t, length);
      uint16_t word = static_cast<uint16_t>(start | size << 8 | (c == '.' ? 0x8000u : 0u));
      if (append_to_svgstyle_selector(view, handle, &style, word) != 0) return internal(kPruliInvalid);
      // An id counts 1000, a class 10 and a type name or "*" 1: "text.b" gives 11 and "#g > .hand"
      // gives 1010.
      specificity += c == '.' ? 10 : 1000;
      count++;
      i = end;
    }
    // Reached when the text begins with a combinator, as in "> rect".
    if (count == 0 && !has_type) return fail("Invalid value", t, length);
    if (!Fits(style, 4)) return fail("Too long style selector", t, length);
    // Type 0 with one name after ">" gives 1 | 1 << 8, or 0x0101.
    uint16_t header = static_cast<uint16_t>(count | combinator << 8 | type << 10);
    if (append_to_svgstyle_selector(view, handle, &style, header) != 0) return internal(kPruliInvalid);
    if (i >= n) break;
    bool child = false;
    // White space around ">" is part of the combinator. A run of white space alone means
    // descendant.
    while (i < n && IsCombinatorByte(t[i])) {
      if (t[i] == '+') return fail("Unsupported selector combinator", "+", 1);
      if (t[i] == '>') {
        if (child) return fail("Invalid value", t, length);
        child = true;
      }
      i++;
    }
    if (i >= n) return fail("Invalid value", t, length);  // a ">" at the end
    combinator = child ? 1 : 2;
  }
  // The field has 16 bits; a larger sum is clipped, since wrapping would turn a very specific rule
  // into a weak one.
  Write16(style, kStyleSpecificityOffset, static_cast<uint16_t>(specificity > 0xFFFF ? 0xFFFF : specificity));
  return 0;
}

// The result points into the record and becomes stale once the record is moved or resized.
svgml_style_declaration* get_style_elem_attr(svgelement* style, int index) {
  if (style == nullptr || TagType(style) != SVGML_TYPE_STYLE || index < 0 ||
      static_cast<uint32_t>(index) >= DeclarationCount(style)) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  return reinterpret_cast<svgml_style_declaration*>(Bytes(style) + SlotOffset(style, static_cast<uint32_t>(index)));
}

int get_style_declaration_count(const svgelement* style) {
  return style != nullptr ? static_cast<int>(DeclarationCount(style)) : 0;
}

int get_style_attribute_info(svgelement* style, int index, const char** out_name, uint32_t* out_datatype,
                             const void** out_value) {
  svgml_style_declaration* slot = get_style_elem_attr(style, index);
  if (slot == nullptr || out_name == nullptr || out_datatype == nullptr || out_value == nullptr) {
    return kPruliInvalid;
  }
  uint32_t key = slot->key;
  int length = 0;
  *out_name = (key & SVGML_STYLE_NAME_KEY) != 0 ? TextAt(style, key & ~SVGML_STYLE_NAME_KEY, &length)
                                                : get_attr_name_by_handle(key, "");
  if (*out_name == nullptr) return SVGML_FAIL(kPruliInvalidPost);
  // Text values are returned with the string datatype and a pointer into the string area, parsed
  // ones with the key as datatype and a pointer to the slot's own 4 bytes. Both pointers last only
  // as long as the record stays in place.
  if (StoredAsText(key)) {
    *out_datatype = SVGML_STYLE_STRING_DATATYPE;
    *out_value = TextAt(style, slot->value, &length);
    if (*out_value == nullptr) return SVGML_FAIL(kPruliInvalidPost);
  } else {
    *out_datatype = key;
    *out_value = &slot->value;
  }
  return 0;
}

// Appends a slot with value 0 and returns its key. The value is filled in by
// set_style_declaration_value, which works on the last slot, so it has to be called before the
// next declaration is added.
int add_style_declaration(svgml* view, uint32_t handle, const char* name, int length, uint32_t* out_key) {
  svgelement* style = StyleRecord(view, handle);
  if (style == nullptr || name == nullptr || length <= 0 || out_key == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t count = DeclarationCount(style);
  if (count >= kStyleMaxDeclarations) return SVGML_FAIL_MSG(kPruliInvalid, "Too many style declarations");
  uint32_t key = parse_standard_attribute_type(name, length);
  uint32_t extra = kStyleDeclarationSize;
  // An unknown name is stored as text and needs its length plus the NUL besides the slot.
  if (key == 0) extra += static_cast<uint32_t>(length) + 1;
  if (!Fits(style, extra)) {
    syntax_error(view, 0, kPruliInvalid, "Too big string", name, length);
    return kPruliInvalid;
  }
  if (resize_svgstyle_buffer(view, handle, static_cast<int>(extra)) != 0) return kPruliInvalid;
  style = StyleRecord(view, handle);
  if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (key == 0) {
    // With 10 bytes in use, the name "glow" is put at offset 10, the length becomes 15, and the
    // key is the name bit combined with 10.
    uint32_t at = StringLength(style);
    char* place = StringArea(style) + at;
    pruli_memcpy(place, name, length);
    place[length] = '\0';
    Write16(style, kStyleStringLengthOffset, static_cast<uint16_t>(at + static_cast<uint32_t>(length) + 1));
    key = SVGML_STYLE_NAME_KEY | at;
  }
  Write8(style, kStyleAttributeCountOffset, static_cast<uint8_t>(count + 1));
  // The new slot lies directly below the existing ones, in the space the resize has just made.
  Write32(style, SlotOffset(style, count), key);
  Write32(style, SlotOffset(style, count) + 4, 0);
  *out_key = key;
  return 0;
}

int set_style_declaration_value(svgml* view, uint32_t handle, const char* text, int length) {
  svgelement* style = StyleRecord(view, handle);
  if (style == nullptr || text == nullptr || length < 0 || DeclarationCount(style) == 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  uint32_t index = DeclarationCount(style) - 1;
  uint32_t key = Read32(style, SlotOffset(style, index));
  // Lowers the count again so that a declaration without a usable value disappears from the rule.
  // Any name text already stored stays in the string area.
  auto drop = [&](int code) {
    svgelement* record = StyleRecord(view, handle);
    if (record != nullptr) Write8(record, kStyleAttributeCountOffset, static_cast<uint8_t>(index));
    return code;
  };
  if (StoredAsText(key)) {
    uint32_t extra = static_cast<uint32_t>(length) + 1;
    if (!Fits(style, extra)) {
      syntax_error(view, 0, kPruliInvalid, "Too big string", text, length);
      return drop(kPruliInvalid);
    }
    if (resize_svgstyle_buffer(view, handle, static_cast<int>(extra)) != 0) return drop(kPruliInvalid);
    style = StyleRecord(view, handle);
    if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
    uint32_t at = StringLength(style);
    char* place = StringArea(style) + at;
    pruli_memcpy(place, text, length);
    place[length] = '\0';
    Write16(style, kStyleStringLengthOffset, static_cast<uint16_t>(at + extra));
    Write32(style, SlotOffset(style, index) + 4, at);
    return 0;
  }
  // The parser gets a larger scratch buffer, but only 4 bytes are kept: StoredAsText has already
  // sent wider datatypes to the string area.
  uint8_t value[64] = {};
  int result = parse_attribute_value(view, 0, key, value, sizeof(value), text, length);
  if (result != 0) {
    syntax_error(view, 0, kPruliInvalid, "Invalid value", text, length);
    return drop(result);
  }
  style = StyleRecord(view, handle);
  if (style == nullptr) return SVGML_FAIL(kPruliInvalid);
  pruli_memcpy(Bytes(style) + SlotOffset(style, index) + 4, value, 4);
  return 0;
}

int parse_and_set_apply_style_attribute(svgml* view, uint32_t handle, const char* text, int length) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  // A style element supplies rules and is not itself styled, so the attribute is refused there.
  if (TagType(element) == SVGML_TYPE_STYLE) {
    syntax_error(view, 0, kPruliInvalid, "Invalid attribute", text, length);
    return kPruliInvalid;
  }
  uint8_t value = 0;
  // The keyword is parsed into a single byte, which the switch then maps to one of the two-bit
  // modes.
  int result = parse_enum_value(view, handle, kAttrApplyStyle, text, length, &value, 1, nullptr);
  if (result != 0) return result;
  int mode;
  switch (static_cast<int8_t>(value)) {
    case kAtParse:
      mode = SVGML_APPLY_AT_PARSE;
      break;
    case kAtUse:
      mode = SVGML_APPLY_AT_USE;
      break;
    case kAtLoad:
      mode = SVGML_APPLY_AT_LOAD;
      break;
    default:
      syntax_error(view, IdName(element), kPruliInvalid, "Invalid value", text, length);
      return kPruliInvalid;
  }
  set_apply_style_mode(element, mode);
  return 0;
}

// Runs through one cache list and adds the rules whose selector really matches. The cache only
// proposes candidates, since a rule found by one class may still need an ancestor or a further
// name.
int match_style_iterator(svgml* view, const svgelement* element, const char* class_text, const char* id_text,
                         svgml* rule_view, uint32_t view_priority, svgml_style_match_list* matches,
                         svgml_style_cache_iterator* iterator) {
  (void)class_text;
  (void)id_text;
  if (!IsView(view) || element == nullptr || !IsView(rule_view) || matches == nullptr || iterator == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  for (uint32_t offset = style_cache_next(iterator); offset != SVGML_STYLE_CACHE_END;
       offset = style_cache_next(iterator)) {
    const svgelement* rule = get_svgml_elem(rule_view, offset, 0);
    if (rule == nullptr || TagType(rule) != SVGML_TYPE_STYLE || rule->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    uint32_t length = SelectorLength(rule);
    // The matcher reads 16-bit words from the end of the selector, so the length must be even,
    // hold at least one header and lie inside the record.
    if (length < 2 || (length & 1) != 0 || kStyleBufferOffset + length > rule->own_size) {
      return SVGML_FAIL(kPruliInvalidPost);
    }
    int matched = RuleMatches(view, element, rule_view, rule);
    if (matched < 0) return kPruliInvalidPost;
    if (matched == 0) continue;
    // A rule reached through two class words (or two words sharing a
    // bucket) is applied once.
    bool seen = false;
    for (int i = 0; i < matches->count; i++) {
      seen = seen || (matches->entries[i].view == rule_view && matches->entries[i].offset == offset);
    }
    if (seen) continue;
    // Further matches are reported and left out; those already collected stay.
    if (matches->count >= kStyleMaxMatches) {
      TooManyMatches(view, element);
      continue;
    }
    uint32_t handle = get_xml_elem_handle(rule_view, offset);
    if (handle == 0) return SVGML_FAIL(kPruliInvalid);
    // Specificity decides first, then the view's priority, then the offset, so the rule further on
    // in the buffer wins a tie. Specificity 11 in the element's own view (0xFFFF) at offset 0x200
    // gives 0x000BFFFF00000200.
    uint64_t key = static_cast<uint64_t>(Read16(rule, kStyleSpecificityOffset)) << 48 |
                   static_cast<uint64_t>(view_priority & 0xFFFF) << 32 | offset;
    matches->entries[matches->count++] = svgml_style_match{rule_view, handle, offset, key};
  }
  return 0;
}

int apply_matching_styles(svgml* view, uint32_t handle) {
  svgelement* element = HeldRecord(view, handle, nullptr);
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  return apply_matching_styles_to(view, handle, element);
}

// Lets callers skip the matching work when nothing could match. The view itself counts whatever
// its load flags say, while linked views count only if loaded as definitions.
int svgml_view_has_style_rules(svgml* view) {
  bool rules = false;
  svgml* with_rules = view;
  for (int links = 0; with_rules != nullptr && links < kMaxDefinitionLinks && !rules;
       links++, with_rules = with_rules->definition) {
    rules = IsView(with_rules) && with_rules->record->style_cache != nullptr &&
            (with_rules == view || (with_rules->load_flags & SVGML_LOAD_DEFINITIONS) != 0);
  }
  return rules ? 1 : 0;
}

int apply_matching_styles_to(svgml* view, uint32_t handle, svgelement* element) {
  int mode = get_apply_style_mode(element);
  // The postponed modes are cleared even if no rule is found, so the element no longer appears to
  // be waiting for its styles.
  if (mode == SVGML_APPLY_AT_USE || mode == SVGML_APPLY_AT_LOAD) set_apply_style_mode(element, SVGML_APPLY_AT_PARSE);
  if (svgml_view_has_style_rules(view) == 0) return 0;  // no view to look in has rules
  // Handles made for the matched rules belong to this scope, so the rules have to be applied
  // before it is closed at the end.
  uint32_t scope = create_temporary_handle_stack(view->ctx);
  svgml_style_match_list matches;
  matches.count = 0;
  // The element's own view gets the highest priority. Each definition view searched gets one less,
  // so at equal specificity the nearer view wins.
  uint32_t priority = 0xFFFF;
  int result = 0;
  svgml* rule_view = view;
  for (int links = 0; rule_view != nullptr && links < kMaxDefinitionLinks && matches.count < kStyleMaxMatches;
       links++, rule_view = rule_view->definition) {
    // Views not loaded as definitions are passed over without using up a priority, but the walk
    // continues through their link.
    if (rule_view != view && (rule_view->load_flags & SVGML_LOAD_DEFINITIONS) == 0) continue;
    element = get_svgelem(view, handle, nullptr);
    if (element == nullptr) {
      result = SVGML_FAIL(kPruliInvalid);
      break;
    }
    result = LookUp(view, element, ClassText(view, element), IdText(view, element), rule_view, priority, &matches);
    if (result != 0) break;
    priority--;
  }
  // A failed lookup applies nothing, not even the matches found before it, and the scope is still
  // closed. A rule that fails while being applied does not change the result.
  if (result == 0) {
    SortMatches(&matches);
    for (int i = 0; i < matches.count; i++) {
      if (ApplyRule(view, handle, matches.entries[i]) != 0) continue;  // reported; the next rule goes on
    }
  }
  if (scope != SVGML_NO_SCOPE_MARK) delete_temporary_handle_stack(view->ctx, scope);
  return result;
}

}  // extern "C"
