// The behaviour every widget inherits: bubbling of its children's events,
// state styles and animations, change notification and links.
#include <stddef.h>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text.h"
#include "svgml/svgml_text_elem.h"
#include "text/svgml_text_metrics.h"
#include "view/view_lifecycle.h"
#include "widget/widget.h"

namespace {

// Answers events for a widget by comparing where the event comes from with the widget's own place
// in the view. A child's interaction event is posted on to the widget's parent; an event on the
// widget itself changes its class and animations, or reads and writes its text or image, and is
// then bubbled or reported to the parent as a change. Links below the widget are followed last.
// Elements are records in one buffer, named by offset, with descendants right behind their
// ancestor, so the walks here step by record size. Pointers are looked up again by offset or
// handle after calls that edit the view.
constexpr uint32_t kNull = 0;
constexpr uint32_t kMouseMove = 5;
constexpr uint32_t kActivate = 17;
constexpr uint32_t kFocusIn = 18;
constexpr uint32_t kFocusOut = 19;
constexpr uint32_t kSelect = 20;
constexpr uint32_t kUnselect = 21;
constexpr uint32_t kDisable = 27;
constexpr uint32_t kTimer = 34;
constexpr uint32_t kLoad = 35;
constexpr uint32_t kReload = 37;
constexpr uint32_t kContextMenu = 39;
constexpr uint32_t kUnlisten = 45;
constexpr uint32_t kSetState = 57;
constexpr uint32_t kSetValue = 58;
constexpr uint32_t kSetText = 60;
constexpr uint32_t kGetText = 61;
constexpr uint32_t kSetImage = 62;
constexpr uint32_t kGetImage = 63;
constexpr uint32_t kSetMode = 64;
constexpr uint32_t kStateOther = 30;

constexpr uint32_t kLinkType = 0x21401;
// Byte position of a link's four-byte event; FollowLinks requires a record of at least 164 bytes
// before LinkEvent reads it.
constexpr uint32_t kLinkEventOffset = 160;
constexpr uint32_t kEventClick = 10;
constexpr uint8_t kChangeContent = 0x10;
constexpr int kClassMax = 511;
// Longest text "settext" takes after its references are decoded.
constexpr int kSetTextMax = 1024;

// Turns an offset into a record pointer. The offset must lie from first_offset up to, but not
// including, end_offset; anything else gives null, which callers use as their validity test.
svgelement* At(svgml* view, uint32_t offset) {
  if (offset == SVGML_NO_OFFSET || offset < view->first_offset || offset >= view->end_offset) return nullptr;
  return get_svgml_elem(view, offset, 0);
}

// True for strict descendants, so an event whose source is the target itself takes the widget's
// own path. With target 1000 and subtree_size 300, a valid source at 1100 is inside, while 1000
// and 1300 are not.
bool Inside(svgml* view, uint32_t source, uint32_t target) {
  const svgelement* container = At(view, target);
  return container != nullptr && At(view, source) != nullptr && source > target &&
         source < target + container->subtree_size;
}

// An element without a parent sends its events to the view itself.
uint32_t ParentOrView(const svgelement* element) {
  return element->parent != SVGML_NO_OFFSET ? element->parent : static_cast<uint32_t>(kEventView);
}

// Ids 0 and 1 count as unnamed. Unnamed elements are still invalidated, but they post no event and
// set no change flags on their parent.
bool Named(const svgelement* element) { return element->id > 1; }

// Takes events 17 to 45 and 57, and ignores the rest with 0. Load to reload (35 to 37) with z
// equal to 1 is dropped before the element is touched; with another z it invalidates the element
// but is not posted.
int Bubble(svgml* view, uint32_t target, int64_t time, uint32_t event, int32_t x, intptr_t y, intptr_t z) {
  bool lifecycle = event >= kLoad && event <= kReload;
  if (!((event >= kActivate && event <= kUnlisten) || event == kSetState) || (lifecycle && z == 1)) return 0;
  svgelement* element = At(view, target);
  if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
  invalidate_svgml_element(view, element, 0);
  // Events 40 to 45 pass the first test but not this one: they invalidate the element and end
  // here.
  if (Named(element) && (event == kSetState || (event >= kActivate && event <= kContextMenu && !lifecycle))) {
    return post_event_handler(view, target, ParentOrView(element), time, event, x, y, z);
  }
  return 0;
}

// Invalidates the element, then marks its parent as changed. Text and image changes add the flags
// of the attribute concerned, so the parent reacts as if that attribute had been set. A root or
// unnamed element stops after the invalidation with 0.
int NotifyChange(svgml* view, uint32_t target, uint32_t event) {
  svgelement* element = At(view, target);
  if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
  invalidate_svgml_element(view, element, 0);
  if (!Named(element) || element->parent == SVGML_NO_OFFSET) return 0;
  svgelement* parent = At(view, element->parent);
  if (parent == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint8_t events = kChangeContent;
  if (event == kSetText) events |= static_cast<uint8_t>(get_attribute_change_events(108));
  if (event == kSetImage) events |= static_cast<uint8_t>(get_attribute_change_events(59));
  int counter = 0;
  if (set_change_flags(view, element->parent, parent, events, &counter) != 0) return PRULI_REPORT(kPruliInvalid);
  // Bit 0 of the flags asks for the parent's flexible size to be worked out again; it can come
  // only from the attribute flags, as kChangeContent is 0x10.
  if ((events & 1) != 0) {
    uint8_t changed = 0;
    // Looked up afresh because set_change_flags has worked on the view since the pointer was
    // taken.
    parent = At(view, element->parent);
    if (parent == nullptr || reset_flexible_size(view, element->parent, parent, &changed) != 0) {
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  return 0;
}

uint32_t LinkEvent(const svgelement* link) {
  uint32_t event;
  // Copied bytewise, so the field needs no alignment. A value with the top bit set stands for a
  // click: 0x80000000 gives 10, while a stored 17 stays 17.
  __builtin_memcpy(&event, reinterpret_cast<const uint8_t*>(link) + kLinkEventOffset, sizeof(event));
  return (event & 0x80000000u) != 0 ? kEventClick : event;
}

// The first link named "link" or "href" below the target that the event
// activates is followed; an overlay link met before it whose event is the
// opposite closes its view.
int FollowLinks(svgml* view, uint32_t target, uint32_t event, int32_t x, int32_t y) {
  svgelement* element = At(view, target);
  if (element == nullptr) return 0;
  uint32_t end = target + element->subtree_size;
  // Starts behind the target's own record and steps by own_size, not subtree_size, so nested links
  // are reached too, in document order.
  for (uint32_t at = target + element->own_size; at < end;) {
    svgelement* link = At(view, at);
    // A record of size zero would keep the loop on the same offset for ever, so it is reported as
    // an error.
    if (link == nullptr || link->own_size == 0) return PRULI_REPORT(kPruliInvalid);
    uint32_t next = at + link->own_size;
    if ((link->type & SVGML_ELEM_TYPE_MASK) == kLinkType && link->own_size >= kLinkEventOffset + 4) {
      const char* name = get_svgml_name(view, link->id);
      if (name != nullptr && (pruli_strcmp(name, "link") == 0 || pruli_strcmp(name, "href") == 0)) {
        if (LinkEvent(link) == event) return load_link(view, at, event, x, y, nullptr, nullptr, 0);
        // Called for each matching name met before the followed link whose event differs. Its
        // result is not used, and the search goes on.
        unload_link(view, at, event);
      }
    }
    at = next;
  }
  return 0;
}

// Words of a class list.
bool HasWord(const char* list, const char* word) {
  // Compares whole words, length first: "selected" is not found in "unselected", because 8 and 10
  // characters differ.
  int length = pruli_strlen(word);
  for (const char* at = list; *at != '\0';) {
    while (*at == ' ') at++;
    const char* start = at;
    while (*at != '\0' && *at != ' ') at++;
    if (at - start == length && pruli_strncmp(start, word, length) == 0) return true;
  }
  return false;
}

// The element itself when it is of the kind, else the first descendant of
// the kind in document order; none otherwise.
template <typename Kind>
uint32_t FindKind(svgml* view, uint32_t target, Kind is_kind) {
  const svgelement* element = At(view, target);
  if (element == nullptr) return SVGML_NO_OFFSET;
  if (is_kind(element)) return target;
  uint32_t end = target + element->subtree_size;
  for (uint32_t at = target + element->own_size; at < end;) {
    const svgelement* child = At(view, at);
    // As in FollowLinks, a zero size must end the walk; here it counts as nothing found.
    if (child == nullptr || child->own_size == 0) return SVGML_NO_OFFSET;
    if (is_kind(child)) return at;
    at += child->own_size;
  }
  return SVGML_NO_OFFSET;
}

// A type is a text kind when it has a text buffer; a buffer offset of 0 means it has none.
bool IsTextKind(const svgelement* e) { return get_text_buffer_offset(e->type & SVGML_ELEM_TYPE_MASK) != 0; }
bool IsImage(const svgelement* e) { return svgml_geometry::Number(e) == svgml_geometry::kTypeImage; }

// The length argument of "gettext" and "getimage": a reference to an i32,
// or nothing (0 or undefined).
void StoreLength(intptr_t y, int32_t length) {
  if (y == 0 || static_cast<int32_t>(y) == PRULI_UNDEFINED) return;
  *reinterpret_cast<int32_t*>(y) = length;
}

// "gettext" copies at most x - 1 bytes and a NUL into the buffer z;
// "settext" puts the x bytes at z into the element.
int TextAccess(svgml* view, uint32_t target, uint32_t event, int32_t x, intptr_t y, intptr_t z, bool* changed) {
  *changed = false;
  // A widget without a text element is no error: the call returns 0 and leaves the caller's buffer
  // and length as they were.
  uint32_t text = FindKind(view, target, IsTextKind);
  if (text == SVGML_NO_OFFSET) return 0;
  char* buffer = reinterpret_cast<char*>(z);
  if (buffer == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* current = get_svgml_elem_text(view, text);
  if (current == nullptr) current = "";
  int length = pruli_strlen(current);
  if (event == kGetText) {
    if (x <= 0) return PRULI_REPORT(kPruliInvalid);
    // One byte is kept for the NUL. With x = 5 and a text of 7 bytes, 4 are copied and the NUL
    // goes to index 4; with x = 1 the result is just the NUL.
    int copied = length < x - 1 ? length : x - 1;
    pruli_memcpy(buffer, current, copied);
    buffer[copied] = '\0';
    StoreLength(y, copied);
    return 0;
  }
  if (x < 0) return PRULI_REPORT(kPruliInvalid);
  // Setting the same text again ends here with changed still false, so the parent is not notified.
  // The raw bytes are compared, before references are decoded.
  if (x == length && pruli_strncmp(buffer, current, x) == 0) return 0;
  char parsed[kSetTextMax];
  int parsed_length = parse_xml_text(view, 0, 0, parsed, static_cast<int>(sizeof(parsed)), buffer, x);
  if (parsed_length < 0) return PRULI_REPORT(kPruliInvalid);
  // The handle keeps hold of the element while its text is replaced. The record is fetched through
  // it afterwards, which must happen before the handle is deleted.
  uint32_t handle = get_xml_elem_handle(view, text);
  if (handle == 0) return PRULI_REPORT(kPruliNoMemory);
  int result = set_text_buffer_attribute(view, handle, parsed, parsed_length, 0, nullptr);
  svgelement* element = get_svgelem(view, handle, nullptr);
  delete_xml_elem_handle(view, handle);
  if (element != nullptr) reset_elem_text_cache(view, element, 5);
  // kPruliTooLarge still counts as a change and notifies the parent; other errors are returned
  // with changed left false.
  if (result != 0 && result != kPruliTooLarge) return result;
  *changed = true;
  return 0;
}

// "getimage" copies at most min(x, 128) bytes of the image reference into z
// and stores the length through y; "setimage" parses the x bytes at z into
// the reference.
int ImageAccess(svgml* view, uint32_t target, uint32_t event, int32_t x, intptr_t y, intptr_t z, bool* changed) {
  *changed = false;
  uint32_t image = FindKind(view, target, IsImage);
  if (image == SVGML_NO_OFFSET) return 0;
  char* buffer = reinterpret_cast<char*>(z);
  if (buffer == nullptr || x < 0) return PRULI_REPORT(kPruliInvalid);
  svgelement* element = At(view, image);
  char* href = reinterpret_cast<char*>(element) + svgml_geometry::kOffImageHref;
  constexpr int kHrefSize = static_cast<int>(svgml_geometry::kImageHrefSize);
  if (event == kGetImage) {
    // The field may fill its 128 bytes, so the scan for its end is bounded. For a reference of 20
    // bytes, x = 30 copies 20 and adds a NUL, while x = 10 copies 10 without one; the caller must
    // go by the stored length.
    int room = x < kHrefSize ? x : kHrefSize;
    int length = 0;
    while (length < kHrefSize && href[length] != '\0') length++;
    int copied = length < room ? length : room;
    pruli_memcpy(buffer, href, copied);
    if (copied < room) buffer[copied] = '\0';
    StoreLength(y, copied);
    return 0;
  }
  char parsed[kHrefSize];
  int length = parse_svgml_string(view, parsed, kHrefSize, buffer, x);
  // Parsed into a local array first, so a bad reference leaves the element unchanged. A length
  // equal to the field size is refused too, which keeps at least one zero byte at the end.
  if (length < 0 || length >= kHrefSize) return PRULI_REPORT(kPruliInvalid);
  element = At(view, image);
  href = reinterpret_cast<char*>(element) + svgml_geometry::kOffImageHref;
  pruli_memcpy(href, parsed, length);
  // Clears the rest of the field, so no tail of a longer earlier reference remains.
  pruli_memset(href + length, 0, kHrefSize - length);
  *changed = true;
  return 0;
}

}  // namespace

extern "C" {

// Swaps one state word for its opposite in the element's class list. Elements opt in by carrying
// the opposite word; without it the list stays as it is and 0 is returned. On select, "button
// unselected big" becomes "button big selected".
int apply_event_style(svgml* view, uint32_t element, uint32_t event) {
  const char* own;
  const char* opposite;
  switch (event) {
    case kFocusIn:
      own = "focusin", opposite = "focusout";
      break;
    case kFocusOut:
      own = "focusout", opposite = "focusin";
      break;
    case kSelect:
      own = "selected", opposite = "unselected";
      break;
    case kUnselect:
      own = "unselected", opposite = "selected";
      break;
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
  svgelement* record = view != nullptr ? At(view, element) : nullptr;
  if (record == nullptr || (record->type & SVGML_CLASS_IDENTITY) == 0) return PRULI_REPORT(kPruliInvalid);
  const char* list = record->class_name != 0 ? get_svgml_name(view, record->class_name) : "";
  if (list == nullptr || pruli_strlen(list) > kClassMax || !HasWord(list, opposite)) return 0;
  // The rebuilt list is no longer than the old one, at most 511 bytes. The longest addition is a
  // space, "unselected" and the NUL, 12 bytes, which the 16 extra bytes cover.
  char result[kClassMax + 16];
  int length = 0;
  int opposite_length = pruli_strlen(opposite);
  for (const char* at = list; *at != '\0';) {
    while (*at == ' ') at++;
    const char* start = at;
    while (*at != '\0' && *at != ' ') at++;
    int word = static_cast<int>(at - start);
    // Trailing spaces yield an empty word, skipped here. Repeated copies of the opposite word are
    // dropped as well.
    if (word == 0 || (word == opposite_length && pruli_strncmp(start, opposite, word) == 0)) continue;
    if (length > 0) result[length++] = ' ';
    pruli_memcpy(result + length, start, word);
    length += word;
  }
  result[length] = '\0';
  // The new word may already stand in the list beside its opposite, and is not added twice.
  if (!HasWord(result, own)) {
    if (length > 0) result[length++] = ' ';
    pruli_memcpy(result + length, own, pruli_strlen(own) + 1);
    length += pruli_strlen(own);
  }
  uint32_t handle = get_xml_elem_handle(view, element);
  if (handle == 0) return PRULI_REPORT(kPruliNoMemory);
  uint32_t class_attribute = parse_standard_attribute_type("class", 5);
  int status = parse_and_set_xml_elem_attribute(view, handle, class_attribute, result, length);
  delete_xml_elem_handle(view, handle);
  return status;
}

// Entry point for events a widget passes on. Errors from text and image access return at once;
// otherwise links are still tried and the first non-zero result is returned.
int default_widget_event(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                         intptr_t y, intptr_t z) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (event == kNull || event == kMouseMove) return 0;
  svgelement* element = At(view, target);
  if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
  // From a child: interaction events go on to the widget's parent.
  if (Inside(view, source, target)) {
    // A child's events 17 to 34, 38, 39 and 57 travel upwards with the child still as their
    // source. The others, among them load and the text and image requests, stop here with 0.
    if ((event >= kActivate && event <= kTimer) || event == 38 || event == kContextMenu || event == kSetState) {
      return post_event_handler(view, source, ParentOrView(element), time, event, x, y, z);
    }
    return 0;
  }
  int32_t flag = static_cast<int32_t>(y) == PRULI_UNDEFINED ? 0 : static_cast<int32_t>(y);
  const auto state = static_cast<int32_t>(z);
  int result = 0;
  if (event == kSetState) {
    // The new state arrives in z and is itself an event number: 20 to 27, or 30, starts the
    // animations of that event. Other states are merely bubbled.
    if ((state >= static_cast<int32_t>(kSelect) && state <= static_cast<int32_t>(kDisable)) || state == kStateOther) {
      start_svgml_animation(view, target, time, static_cast<uint32_t>(state), flag);
    }
    result = Bubble(view, target, time, event, x, y, z);
  } else if (event >= kSelect && event <= kDisable) {
    // The other events of this range have no class words, and apply_event_style would report them
    // as invalid. Its result is ignored, so an element without a class still animates and bubbles.
    if (event == kSelect || event == kUnselect) apply_event_style(view, target, event);
    start_svgml_animation(view, target, time, event, flag);
    result = Bubble(view, target, time, event, x, y, z);
  } else if (event == kActivate) {
    start_svgml_animation(view, target, time, event, 0);
    result = Bubble(view, target, time, event, x, y, z);
  } else if (event == kFocusIn || event == kFocusOut) {
    apply_event_style(view, target, event);
    result = Bubble(view, target, time, event, x, y, z);
  } else if (event == kSetText || event == kGetText || event == kSetImage || event == kGetImage) {
    // Texts and buffers travel as addresses in the pointer-wide arguments.
    bool changed = false;
    result = event <= kGetText ? TextAccess(view, target, event, x, y, z, &changed)
                               : ImageAccess(view, target, event, x, y, z, &changed);
    if (result != 0) return result;
    if (changed) result = NotifyChange(view, target, event);
  } else if (event == kSetValue || event == kSetMode) {
    // Nothing is stored here for a value or mode; the parent is told that its content changed.
    result = NotifyChange(view, target, event);
  } else {
    result = Bubble(view, target, time, event, x, y, z);
  }
  // Links are followed even when the step above failed, but its error takes precedence over
  // theirs.
  if (is_event_target(view, target, event) != 0) {
    int followed = FollowLinks(view, target, event, x, y);
    if (result == 0) result = followed;
  }
  return result;
}

int is_scroll_indicator_widget(svgml* view, uint32_t element) {
  const char* name = view != nullptr ? get_svgelem_type(view, element) : nullptr;
  if (name == nullptr) return 0;
  // The first name is matched as a prefix, so longer type names that begin with it count too;
  // "ScrollBar" must match in full.
  return pruli_strncmp(name, "scroll-indicator", 16) == 0 || pruli_strcmp(name, "ScrollBar") == 0 ? 1 : 0;
}

int is_position_observer(svgml* view, uint32_t element) {
  const char* name = view != nullptr ? get_svgelem_type(view, element) : nullptr;
  return name != nullptr && pruli_strncmp(name, "position-observer", 17) == 0 ? 1 : 0;
}

// Hands out a static array that the caller must not free. The count is written by hand and must
// follow the list.
int event_get_elem_type_names(const char* const** out_list, int* out_count) {
  static const char* const kNames[] = {"arc", "circle", "image", "line", "path", "rect", "section", "text"};
  if (out_list == nullptr || out_count == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_list = kNames;
  *out_count = 8;
  return 0;
}

}  // extern "C"
