// Element queries: inherited display, focusable and pointer-events values,
// identity, the next element of a kind, and keyword tables.
#include "svgml/svgml_lookup.h"

#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"

using namespace svgml_detail;

// Answers questions about the element records of a view, which lie one after another in a buffer
// and are addressed by offset. Inherited values are found by climbing the parent offsets, while
// walks go forward by a record's own size to enter its children or by its subtree size to pass
// them. Ids and classes are stored as numbers and turned into text through the view's name table.
// Keyword and easing lookups share one binary search and need no view. Only
// reset_text_href_update_time changes a record.
extern "C" void svgml_lookup_function(void) {}

namespace {

// The negative values need a signed read: -128 is stored as 0x80 and -64 as 0xC0, so without the
// int8_t cast neither would match.
constexpr int8_t kUndefined = -128;
constexpr int8_t kInherit = -64;
constexpr int8_t kNone = -32;
constexpr int8_t kTrue = 31;
constexpr int8_t kFalse = 32;
constexpr int8_t kInline = 2;
constexpr int8_t kVisiblePainted = 41;
constexpr uint32_t kFocusableOffset = 24;
constexpr uint32_t kPointerEventsOffset = 25;
constexpr uint32_t kActuateOffset = 160;
constexpr uint32_t kActuateClick = 10;
constexpr uint32_t kTypeNumberA = 1;
constexpr uint32_t kWidgetTypeHandleOffset = 222;
// This is the same offset as kActuateOffset. What lies there depends on the element type, so the
// tag must be tested before either field is read.
constexpr uint32_t kTextUpdateTimeOffset = 160;
constexpr uint32_t kTextHrefOffset = 164;

// None (-32) counts as defined, so it ends a climb through the ancestors like an ordinary keyword.
bool Defined(int8_t value) { return value != kUndefined && value != kInherit; }

// The value of a byte of an attribute group for the element: its own
// defined value, the nearest ancestor's for inherit, `fallback` for none.
int InheritedByte(svgml* view, const svgelement* element, uint32_t group, uint32_t offset, int fallback) {
  if ((TagType(element) & group) == 0) return fallback;
  int8_t own = static_cast<int8_t>(Read8(element, offset));
  // Only inherit starts the climb; an undefined value of the element itself gives the fallback at
  // once.
  if (own != kInherit) return Defined(own) ? own : fallback;
  while (IsDefined(element->parent)) {
    element = get_svgml_elem(view, element->parent, 0);
    if (element == nullptr) break;
    // Ancestors without the group have no such byte and are passed over. One that has it but
    // leaves it undefined is passed over too: inherit, then undefined, then 31 gives 31.
    if ((TagType(element) & group) == 0) continue;
    int8_t value = static_cast<int8_t>(Read8(element, offset));
    if (Defined(value)) return value;
  }
  return fallback;
}

// Orders a terminated name against `length` bytes of text that need no terminator. Bytes compare
// as unsigned, matching the tables' sort order. "in" against "inline" gives -1, because its
// terminator is below 'l'; "inline" against the first two bytes "in" gives 1, because the name
// goes on.
int Compare(const char* name, const char* text, int length) {
  for (int i = 0; i < length; i++) {
    unsigned char a = static_cast<unsigned char>(name[i]);
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return name[length] == 0 ? 0 : 1;
}

}  // namespace

extern "C" {

// The -128 of a failure can't be mistaken for a result, since InheritedByte returns a defined
// value or the inline fallback.
int get_display(svgml* view, uint32_t offset) {
  const svgelement* element = IsView(view) ? get_svgml_elem(view, offset, 0) : nullptr;
  if (element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return kUndefined;
  }
  return InheritedByte(view, element, SVGML_CLASS_PRESENTATION, kSvgmlDisplayOffset, kInline);
}

int get_focusable(svgml* view, uint32_t offset) {
  const svgelement* element = IsView(view) ? get_svgml_elem(view, offset, 0) : nullptr;
  if (element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return kFalse;
  }
  int value = InheritedByte(view, element, SVGML_CLASS_EVENTS, kFocusableOffset, kFalse);
  // Folds every other keyword into false. A failed call also returns 32, so the value alone
  // doesn't tell the two apart.
  return value == kTrue || value == kNone ? value : kFalse;
}

int get_pointer_events(svgml* view, const svgelement* element) {
  if (!IsView(view) || element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return kNone;
  }
  // Unlike InheritedByte, an undefined value here climbs just as inherit does, so the shared
  // helper can't be used.
  if ((TagType(element) & SVGML_CLASS_EVENTS) != 0) {
    int8_t own = static_cast<int8_t>(Read8(element, kPointerEventsOffset));
    if (Defined(own)) return own;
  }
  while (IsDefined(element->parent)) {
    element = get_svgml_elem(view, element->parent, 0);
    if (element == nullptr) break;
    // The low six bits of the tag are the type number; the class bits above them must be masked
    // off first.
    if ((TagType(element) & 0x3F) == kTypeNumberA) {
      uint32_t actuate = Read32(element, kActuateOffset);
      // Tested before the ancestor's own pointer-events byte, so an ancestor of this type with
      // actuate unset or on click gives 41 even if its byte says none. A value defined on the
      // starting element still wins.
      if (actuate == SVGML_NO_OFFSET || actuate == kActuateClick) return kVisiblePainted;
    }
    if ((TagType(element) & SVGML_CLASS_EVENTS) != 0) {
      int8_t value = static_cast<int8_t>(Read8(element, kPointerEventsOffset));
      if (Defined(value)) return value;
    }
  }
  return kNone;
}

const char* get_svgelem_id(svgml* view, uint32_t offset) {
  // The owner values are answered before the view is looked at, so they work without a view. Every
  // path returns a string, never null.
  switch (offset) {
    case SVGML_OWNER_SYSTEM:
      return "SYSTEM";
    case SVGML_OWNER_APPLICATION:
      return "APPLICATION";
    case SVGML_OWNER_SYSTEM_CALLBACK:
      return "SYSTEM_CALLBACK";
    case SVGML_NO_OFFSET:
      return "UNDEFINED";
    default:
      break;
  }
  if (!IsView(view) || view->first_offset >= view->end_offset) return "NULL";
  const svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr) return "NULL";
  if ((TagType(element) & SVGML_CLASS_IDENTITY) == 0 || element->id == 0) return "";
  const char* id = get_svgml_name(view, element->id);
  return id != nullptr ? id : "";
}

const char* get_svgelem_class(svgml* view, uint32_t offset) {
  const svgelement* element = IsView(view) ? get_svgml_elem(view, offset, 0) : nullptr;
  if (element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return "";
  }
  if ((TagType(element) & SVGML_CLASS_IDENTITY) == 0 || element->class_name == 0) return "";
  const char* name = get_svgml_name(view, element->class_name);
  return name != nullptr ? name : "";
}

uint32_t get_svgelem_owner(svgml* view, uint32_t offset) {
  const svgelement* element = IsView(view) ? get_svgml_elem(view, offset, 0) : nullptr;
  if (element == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_NO_OFFSET;
  }
  // A top-level element has SVGML_NO_OFFSET as its parent, which is also the result of a failure.
  return element->parent;
}

uint32_t get_next_svgml_elem(svgml* view, uint32_t container, uint32_t current, uint32_t type, int flags) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  uint32_t begin = view->first_offset, end = view->end_offset;
  if (IsDefined(container)) {
    const svgelement* box = get_svgml_elem(view, container, 0);
    if (box == nullptr) {
      SVGML_FAIL(kPruliInvalid);
      return 0;
    }
    // The range starts behind the container's own record and ends with its subtree. A container at
    // 100 with own size 40 and subtree size 200 is searched from 140 up to, but not including,
    // 300.
    begin = container + box->own_size;
    end = container + box->subtree_size;
  }
  uint32_t at = begin;
  // No current element, or the container itself, means starting at the first record of the range.
  if (IsDefined(current) && current != container) {
    const svgelement* from = get_svgml_elem(view, current, 0);
    if (from == nullptr || current < begin || current >= end) {
      SVGML_FAIL(kPruliInvalid);
      return 0;
    }
    // The subtree size leads to the next sibling; the own size leads to the first child, if there
    // is one.
    at = current + ((flags & 1) != 0 ? from->subtree_size : from->own_size);
  }
  while (at < end) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    // A record of size 0 would leave `at` where it is and the loop would not end.
    if (element == nullptr || element->own_size == 0) {
      SVGML_FAIL(kPruliInvalid);
      return 0;
    }
    uint32_t tag = TagType(element);
    bool match = type == 0 || tag == type;
    if (match && (flags & 2) != 0) {
      const char* id =
          (tag & SVGML_CLASS_IDENTITY) != 0 && element->id != 0 ? get_svgml_name(view, element->id) : nullptr;
      match = id != nullptr && id[0] != 0;
    }
    if (match && (flags & 4) != 0) {
      // The handle takes bytes 222 and 223, so the record must be at least 224 bytes long before
      // it is read. Both 0 and 0x8000 count as no handle.
      match = is_viewport_element_type(tag) && element->own_size > kWidgetTypeHandleOffset + 1 &&
              Read16(element, kWidgetTypeHandleOffset) != 0 && Read16(element, kWidgetTypeHandleOffset) != 0x8000;
    }
    if (match) return at;
    at += (flags & 1) != 0 ? element->subtree_size : element->own_size;
  }
  return SVGML_NO_OFFSET;
}

int reset_text_href_update_time(svgml* view, const char* name) {
  if (!IsView(view) || name == nullptr) return SVGML_FAIL(kPruliInvalid);
  // The name is resolved to its number once, so the walk compares 16-bit values and not strings.
  uint16_t id = find_svgml_name(view, name);
  if (!is_existing_name(id)) return kPruliNotFound;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    // The class and size tests come first, because other records may hold something else at these
    // offsets or end before them.
    if ((TagType(element) & SVGML_CLASS_TEXT) != 0 && element->own_size >= kTextHrefOffset + 2 &&
        Read16(element, kTextHrefOffset) == id) {
      // The walk goes on after a match, since several elements can share one name. With no match
      // the result is still 0.
      Write32(element, kTextUpdateTimeOffset, 0);
    }
    at += element->own_size;
  }
  return 0;
}

int validate_svgml_state(svgml* view) {
  (void)view;
  return 0;
}

int validate_svgml_structure(svgml* view) {
  (void)view;
  return 0;
}

int validate_svgml(svgml* view) {
  (void)view;
  return 0;
}

const void* search_sorted_array(const void* array, int count, int entry_size, const char* name, int length) {
  // The name pointer must fill the last bytes of an entry, with no padding after it. With 8-byte
  // pointers a keyword entry of 16 bytes has it at 8, and an easing entry of 24 bytes at 16.
  int name_at = entry_size - static_cast<int>(sizeof(const char*));
  if (array == nullptr || name == nullptr || length < 0 || name_at < 0) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(array);
  // An empty table makes high -1, so the loop is skipped and nothing is found.
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    const uint8_t* entry = bytes + static_cast<size_t>(mid) * static_cast<size_t>(entry_size);
    const char* entry_name;
    __builtin_memcpy(&entry_name, entry + name_at, sizeof(entry_name));
    // An entry without a name sorts below every text, so such entries must stand at the front of
    // the table.
    int order = entry_name != nullptr ? Compare(entry_name, name, length) : -1;
    if (order == 0) return entry;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return nullptr;
}

const svgml_easing_entry* search_svgml_easing_list(const svgml_easing_entry* table, int count, const char* name) {
  if (name == nullptr) return nullptr;
  return static_cast<const svgml_easing_entry*>(
      search_sorted_array(table, count, sizeof(svgml_easing_entry), name, pruli_strlen(name)));
}

int32_t search_svgml_list_with_index_n(const svgml_keyword* table, int count, const char* name, int length,
                                       int32_t fallback, int* out_index) {
  // Set before the search so that every miss leaves -1. This tells a miss from a hit whose value
  // happens to equal the fallback.
  if (out_index != nullptr) *out_index = -1;
  const auto* entry =
      static_cast<const svgml_keyword*>(search_sorted_array(table, count, sizeof(svgml_keyword), name, length));
  if (entry == nullptr) return fallback;
  if (out_index != nullptr) *out_index = static_cast<int>(entry - table);
  return entry->value;
}

int32_t search_svgml_list_n(const svgml_keyword* table, int count, const char* name, int length, int32_t fallback) {
  return search_svgml_list_with_index_n(table, count, name, length, fallback, nullptr);
}

int32_t search_svgml_list(const svgml_keyword* table, int count, const char* name, int32_t fallback) {
  if (name == nullptr) return fallback;
  return search_svgml_list_with_index_n(table, count, name, pruli_strlen(name), fallback, nullptr);
}

const char* search_svgml_list_by_value(const svgml_keyword* table, int count, int32_t value, const char* fallback) {
  if (table == nullptr) return fallback;
  // The tables are sorted by name and not by value, so this has to scan. When several names share
  // a value, the first in the table is returned.
  for (int i = 0; i < count; i++) {
    if (table[i].value == value) return table[i].name;
  }
  return fallback;
}

}  // extern "C"
