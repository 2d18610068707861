// Text content of text elements: storing the text, growing and shrinking
// the record with it.
#include "svgml/svgml_text_elem.h"

#include <string.h>

#include "glue/glue_host_bridge.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_text.h"
#include "text/svgml_text_metrics.h"

using namespace svgml_detail;

namespace {

// Keeps the text of a text element in a buffer at the tail of its own record, with the length and
// capacity as 16-bit fields in front of it. set_text_buffer_attribute is the main path: it handles
// a localization marker, grows the record through resize_text_elem, copies and checks the bytes,
// then passes a key to localize_text_buffer_attribute or other text to parse_xml_text. A resize
// may move the record, so element and buffer pointers are looked up again from the handle.
// set_max_tspans matches the tspan children to the stored limit, and the reset functions drop
// cached layout and shapes.
constexpr uint32_t kLengthOffset = 108;
constexpr uint32_t kCapacityOffset = 166;
constexpr uint32_t kOverflowOffset = 177;
constexpr uint32_t kFlagsOffset = 178;
constexpr int kMaxCapacity = 32767;
constexpr uint32_t kMaxTspansOffset = 168;
constexpr uint32_t kTspanType = 0xC742E;
constexpr uint32_t kTspanWord = 0x37000000u | kTspanType;
// The complete handle of `text-buffer` (the element mode of the decoder).
constexpr uint32_t kTextBufferHandle = 0x6C;

// A capacity of 1 still gets two bytes, because the undefined marker needs one after the
// terminator. The sum is rounded up to a multiple of 4: at offset 200, capacity 1 gives 202 and
// then 204, capacity 301 gives 501 and then 504.
uint32_t RecordSize(uint32_t offset, int capacity) {
  uint32_t size = offset + static_cast<uint32_t>(capacity) + (capacity < 2 ? 1u : 0u);
  return (size + 3u) & ~3u;
}

// The id is optional: a name at or below SVGML_NAME_NONE is logged as a null id.
void LogTooLong(svgml* view, const char* text, uint16_t id_name) {
  const char* id = id_name > SVGML_NAME_NONE ? get_svgml_name(view, id_name) : nullptr;
  glueWriteLogEntry(view->record->path, get_parsed_line_number(view), kPruliTooLarge, "Too long string", text, id);
}

}  // namespace

extern "C" {

// The low six bits of the type pick the layout. A result of 0 serves as the "not a text element"
// test throughout this file; the tspan type 0xC742E, for instance, has low bits 46 and gets 0.
uint32_t get_text_buffer_offset(uint32_t type) {
  switch (type & 0x3F) {
    case 29:
      return 200;  // text
    case 30:
      return 226;  // textArc
    case 31:
    case 32:
      return 198;  // textArea
    default:
      return 0;
  }
}

// The record must fit one block, so the bytes behind the offset bound the buffer. The other bound,
// 32767, is also the largest int16_t, the type of the decoder's position.
int get_text_elem_max_capacity(uint32_t type) {
  uint32_t offset = get_text_buffer_offset(type);
  if (offset == 0) return 0;
  int reachable = static_cast<int>(kSvgmlBlockSize - offset);
  return reachable < kMaxCapacity ? reachable : kMaxCapacity;
}

// The record is resized only when its rounded size changes: at offset 200, capacities 301 and 303
// both take 504 bytes, so only the capacity field and the spare bytes are written.
int resize_text_elem(svgml* view, uint32_t handle, int capacity) {
  svgelement* element = HeldRecord(view, handle, nullptr);
  if (element == nullptr || capacity < 1 || capacity > kMaxCapacity) return SVGML_FAIL(kPruliInvalid);
  uint32_t offset = get_text_buffer_offset(TagType(element));
  if (offset == 0) return SVGML_FAIL(kPruliInvalid);
  if (capacity > get_text_elem_max_capacity(TagType(element))) {
    // Refused before the record would have to outgrow its block.
    LogTooLong(view, reinterpret_cast<const char*>(element) + offset,
               (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0);
    return kPruliTooLarge;
  }
  int length = Read16(element, kLengthOffset);
  int old_capacity = Read16(element, kCapacityOffset);
  // Reported before the resize, while the whole text is still there to be logged. A length equal
  // to the capacity already counts, as the terminator needs the last byte.
  if (length >= capacity) LogTooLong(view, reinterpret_cast<const char*>(element) + offset, 0);
  uint32_t size = RecordSize(offset, capacity);
  if (size != element->own_size) {
    if (resize_xml_elem_in_svgml_buffer(view, handle, size) != 0) return SVGML_FAIL(kPruliInvalid);
    // The resize may have moved the record, so the earlier element pointer must not be used from
    // here on.
    element = HeldRecord(view, handle, nullptr);
    if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  char* buffer = reinterpret_cast<char*>(element) + offset;
  if (capacity < old_capacity) {
    Write16(element, kCapacityOffset, static_cast<uint16_t>(capacity));
    // A zero byte followed by 1 means undefined, as opposed to empty. Such a buffer skips the
    // check, so its marker and zero length stay.
    bool undefined = buffer[0] == '\0' && buffer[1] == '\1';
    if (!undefined) {
      verify_text_length_and_encoding(view, buffer, &length, capacity, Read8(element, kOverflowOffset), 0);
      Write16(element, kLengthOffset, static_cast<uint16_t>(length));
    }
  } else {
    // An undefined text keeps its marker in the old bytes.
    uint32_t keep = old_capacity < 2 ? 2u : static_cast<uint32_t>(old_capacity);
    // Clearing runs to the end of the record, padding included: growing from 1 to 301 at offset
    // 200 keeps 2 bytes and zeroes bytes 2 to 303 of the buffer.
    uint32_t end = element->own_size - offset;
    if (keep < end) memset(buffer + keep, 0, end - keep);
    Write16(element, kCapacityOffset, static_cast<uint16_t>(capacity));
  }
  return 0;
}

// Works in place on a key that is already stored with its marker. It does not grow the record, so
// set_text_buffer_attribute makes room first; a translation that still does not fit is cut and
// gives kPruliTooLarge.
int localize_text_buffer_attribute(svgml* view, uint32_t handle) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  uint32_t offset = element != nullptr ? get_text_buffer_offset(TagType(element)) : 0;
  if (offset == 0) return SVGML_FAIL(kPruliInvalid);
  char* buffer = reinterpret_cast<char*>(element) + offset;
  int length = Read16(element, kLengthOffset);
  uint16_t id_name = (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0;
  const char* id = id_name > SVGML_NAME_NONE ? get_svgml_name(view, id_name) : nullptr;
  if (length < 2 || (buffer[0] != '_' && buffer[0] != '~')) return SVGML_FAIL(kPruliInvalid);
  const char* text = glueGetLocaleString(view->ctx, buffer + 1, length - 1);
  // Getting back the very pointer that was passed in also counts as no translation. The buffer
  // still holds the key with its marker then.
  if (text == nullptr || text == buffer + 1) {
    glueWriteLogEntry(view->record->path, get_parsed_line_number(view), kPruliNotFound,
                      "Localization returned error, text remains as", buffer, id);
    return kPruliNotFound;
  }
  int capacity = Read16(element, kCapacityOffset);
  // Measured while the buffer still holds the key, which the lookup below overwrites.
  int result = svgml_gettext_length(view, length, buffer) >= capacity ? kPruliTooLarge : 0;
  // Looked up now, also while the markup is read (a "_" text would keep its
  // marker then).
  const char marker = buffer[0];
  buffer[0] = '~';
  int kept = svgml_gettext(view, length, capacity, buffer);
  if (kept < 0) {
    buffer[0] = marker;
    return SVGML_FAIL(kPruliInvalid);
  }
  // Without this the end of a long key would stay behind a short translation: "Hello" replaces
  // only five of the nine bytes of "_greeting".
  memset(buffer + kept, 0, static_cast<size_t>(capacity - kept));
  int check = verify_text_length_and_encoding(view, buffer, &kept, capacity, Read8(element, kOverflowOffset), id_name);
  Write16(element, kLengthOffset, static_cast<uint16_t>(kept));
  if (result != 0) {
    glueWriteLogEntry(view->record->path, get_parsed_line_number(view), kPruliTooLarge,
                      "Localization output didn't fit, text truncated to", buffer, id);
    return result;
  }
  return check;
}

// A null text makes the element undefined, while a text of length 0 makes it empty. kPruliTooLarge
// can come back with a shortened text stored, so a caller may accept it as success.
int set_text_buffer_attribute(svgml* view, uint32_t handle, const char* text, int length, uint16_t id_name,
                              int* out_changed) {
  svgelement* element = HeldRecord(view, handle, nullptr);
  // A text longer than any record holds is cut as one that outgrows its
  // record is.
  if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t offset = get_text_buffer_offset(TagType(element));
  if (offset == 0) return SVGML_FAIL(kPruliInvalid);
  int changed = 0;
  char* buffer = reinterpret_cast<char*>(element) + offset;
  int old_length = Read16(element, kLengthOffset);
  if (text == nullptr) {
    changed = old_length > 0 ? 1 : 0;
    int clear = old_length + 1;
    int capacity = Read16(element, kCapacityOffset);
    if (clear > capacity) clear = capacity;
    memset(buffer, 0, static_cast<size_t>(clear));
    // Byte 1 exists even at capacity 1, because RecordSize reserves it.
    buffer[1] = '\1';
    Write16(element, kLengthOffset, 0);
    if (out_changed != nullptr) *out_changed = changed;
    return 0;
  }
  if (length < 0) length = 0;
  // Whether the text changes is only told to a caller that asks.
  if (out_changed != nullptr && (length != old_length || memcmp(buffer, text, static_cast<size_t>(length)) != 0)) {
    changed = 1;
  }
  Write8(element, kFlagsOffset, static_cast<uint8_t>(Read8(element, kFlagsOffset) & ~1u));
  // Markers: "_key" (and, outside parsing and loading, "~key") is a
  // localization key; a doubled marker stands for the literal character.
  bool reading = (view->state_flags & (SVGML_STATE_READING | SVGML_STATE_READING_TEXT)) != 0;
  bool key = false;
  // A marker on its own is ordinary text. "__key" becomes the literal "_key" with length 4,
  // whereas "_key" is looked up.
  if (length >= 2 && (text[0] == '_' || (text[0] == '~' && !reading))) {
    if (text[1] == text[0]) {
      text++;
      length--;
    } else {
      key = true;
    }
  }
  // The key is stored first and translated in place afterwards, so the buffer has to hold the
  // longer of the two.
  int needed = length;
  if (key) {
    const int localized = svgml_gettext_length(view, length, text);
    if (localized > needed) needed = localized;
  }
  int capacity = Read16(element, kCapacityOffset);
  int result = 0;
  // Equality is already too much, since the terminator takes a byte: 300 bytes of text need a
  // capacity of 301.
  if (needed >= capacity) {
    // The text may lie in the element's own buffer, which moves with the
    // record when it grows.
    int inside = text >= buffer && text < buffer + capacity ? static_cast<int>(text - buffer) : -1;
    // The record grows as far as its block lets it; a text beyond that is
    // cut and reported once.
    int reachable = get_text_elem_max_capacity(TagType(element));
    int target = needed + 1 <= reachable ? needed + 1 : reachable;
    // Without SVGML_STATE_EDITABLE the record keeps its size and the text is cut to fit.
    if ((view->state_flags & SVGML_STATE_EDITABLE) != 0 && target > capacity) {
      if (resize_text_elem(view, handle, target) != 0) return SVGML_FAIL(kPruliInvalid);
      element = HeldRecord(view, handle, nullptr);
      buffer = reinterpret_cast<char*>(element) + offset;
      capacity = Read16(element, kCapacityOffset);
      if (inside >= 0) text = buffer + inside;
    }
    // Tests the given text and not the needed size: when only the translation is too long, the key
    // still fits and localize_text_buffer_attribute cuts and reports.
    if (length >= capacity) {
      if (Read8(element, kOverflowOffset) != 81 /* "ignore" */) LogTooLong(view, text, id_name);
      result = kPruliTooLarge;
    }
  }
  if (length == 0) {
    buffer[0] = '\0';
    // The second zero tells an empty text from an undefined one, whose second byte is 1.
    buffer[1] = '\0';
    Write16(element, kLengthOffset, 0);
  } else {
    int copy = length < capacity ? length : capacity;
    // The source may overlap the destination, for example when it starts one byte into this buffer
    // after a doubled marker was skipped.
    memmove(buffer, text, static_cast<size_t>(copy));
    // A cut already reported as too long is not reported again.
    int kept = result == kPruliTooLarge && length > capacity - 1 ? capacity - 1 : length;
    int check =
        verify_text_length_and_encoding(view, buffer, &kept, capacity, Read8(element, kOverflowOffset), id_name);
    if (result == 0) result = check;
    Write16(element, kLengthOffset, static_cast<uint16_t>(kept));
  }
  if (key) {
    // Read before the call, because localize_text_buffer_attribute overwrites the marker.
    bool tilde = buffer[0] == '~';
    int localized = result == 0 ? localize_text_buffer_attribute(view, handle) : result;
    // A key that was cut or failed the encoding check is not looked up and empties the text. Any
    // failed "~" lookup does the same, while a failed "_" lookup leaves the buffer as that
    // function left it.
    if (result != 0 || (localized != 0 && tilde)) {
      syntax_error(view, id_name, kPruliInvalid, "Text set to empty, bad localization input", nullptr, -1);
      element = get_svgelem(view, handle, nullptr);
      buffer = reinterpret_cast<char*>(element) + offset;
      memset(buffer, 0, static_cast<size_t>(Read16(element, kCapacityOffset)));
      Write16(element, kLengthOffset, 0);
      if (out_changed != nullptr) *out_changed = 1;
      return result != 0 ? result : localized;
    }
    if (out_changed != nullptr) *out_changed = changed;
    // An unknown "_" key stays as visible text and counts as success.
    return localized == kPruliNotFound ? 0 : localized;
  }
  // Character references and inline spans.
  element = HeldRecord(view, handle, nullptr);
  buffer = reinterpret_cast<char*>(element) + offset;
  int kept = Read16(element, kLengthOffset);
  int16_t spans = static_cast<int16_t>(Read16(element, kMaxTspansOffset));
  const char* amp = static_cast<const char*>(memchr(buffer, '&', static_cast<size_t>(kept)));
  // Outside reading and without spans, "a & b" is left alone while "a&lt;b" starts the decoder.
  bool entity = amp != nullptr && amp + 1 < buffer + kept && amp[1] != ' ';
  if ((view->state_flags & SVGML_STATE_READING) != 0 || spans > 0 || entity) {
    if (amp != nullptr || spans > 0) {
      // With the handle given and no output buffer, the decoded text ends up in the element
      // itself.
      int decoded = parse_xml_text(view, handle, kTextBufferHandle, nullptr, 0, buffer, kept);
      if (decoded < 0) return kPruliInvalid;
    }
  }
  if (out_changed != nullptr) *out_changed = changed;
  return result;
}

// The spans are the unbroken run of tspan children right behind the element's own record. The
// first ones up to the count are kept, surplus ones are deleted and missing ones are added at the
// end of the run: going from 5 to 3 deletes two.
int set_max_tspans(svgml* view, uint32_t handle, int count) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if ((view->state_flags & (SVGML_STATE_READING | SVGML_STATE_READING_TEXT)) == 0) return kPruliBusy;
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr || get_text_buffer_offset(TagType(element)) == 0) return SVGML_FAIL(kPruliInvalid);
  uint16_t id_name = (TagType(element) & SVGML_CLASS_IDENTITY) != 0 ? element->id : 0;
  if (count < 0) {
    syntax_error(view, id_name, kPruliInvalid, "Invalid value", "max-tspans", 10);
    return kPruliInvalid;
  }
  if (count > kMaxCapacity) return kPruliInvalid;
  Write16(element, kMaxTspansOffset, static_cast<uint16_t>(count));
  // Closed while the spans are rebuilt, so that the subtree size follows.
  bool was_closed = IsClosed(element);
  element->type |= SVGML_ELEM_CLOSED;
  uint32_t start = get_xml_elem_offset(view, handle);
  int result = 0;
  int seen = 0;
  uint32_t at = start + element->own_size;
  while (result == 0) {
    // Fetched afresh in each round, because a deletion changes the end that the offset is compared
    // with.
    element = get_svgelem(view, handle, nullptr);
    uint32_t end = IsClosed(element) ? start + element->subtree_size : view->end_offset;
    if (at >= end) break;
    svgelement* child = get_svgml_elem(view, at, 0);
    if (child == nullptr || child->parent != start || TagType(child) != kTspanType) break;
    if (seen < count) {
      seen++;
      at += child->subtree_size;
      continue;
    }
    // The offset does not advance after a deletion; the next round looks for the following child
    // at the same place.
    uint32_t span = get_xml_elem_handle(view, at);
    if (span == 0 || delete_xml_elem(view, span) != 0) result = SVGML_FAIL(kPruliInvalid);
  }
  for (; result == 0 && seen < count; seen++) {
    uint32_t span = alloc_xml_elem_to_svgml_buffer(view, at, handle, kTspanWord);
    if (span == 0) {
      result = kPruliNoMemory;
      break;
    }
    svgelement* record = get_svgelem(view, span, nullptr);
    record->number = view->next_element_number++;
    at += record->own_size;
    // The handle was needed only to reach the new record; without this each added span would leave
    // one in use.
    delete_xml_elem_handle(view, span);
  }
  // Reached after a failure too, so an element that was open is open again.
  element = get_svgelem(view, handle, nullptr);
  if (element != nullptr && !was_closed) element->type &= ~static_cast<uint32_t>(SVGML_ELEM_CLOSED);
  return result;
}

// Weak defaults give way at link time to strong definitions of the same names. Where none are
// linked, a reset succeeds without doing anything.
__attribute__((weak)) int reset_text_layout(svgml*, svgelement*) { return 0; }
__attribute__((weak)) int reset_text_shapes(svgml*, svgelement*) { return 0; }

// Flags of 5 drop both, the layout first; if that fails, the shapes are not touched. A non-text
// element returns 0, which lets reset_text_cache pass on whatever it meets.
int reset_elem_text_cache(svgml* view, svgelement* element, uint32_t flags) {
  if (!IsView(view) || element == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (get_text_buffer_offset(TagType(element)) == 0) return 0;
  int result = 0;
  if ((flags & 4) != 0) result = reset_text_layout(view, element);
  if (result == 0 && (flags & 1) != 0) result = reset_text_shapes(view, element);
  return result;
}

int reset_text_cache(svgml* view, svgelement* element, uint32_t offset, uint32_t flags) {
  if (!IsView(view) || element == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (get_text_buffer_offset(TagType(element)) != 0) return reset_elem_text_cache(view, element, flags);
  for (uint32_t at = offset + element->own_size; at < offset + element->subtree_size;) {
    svgelement* inner = get_svgml_elem(view, at, 0);
    // A size of zero would keep the walk at the same offset forever.
    if (inner == nullptr || inner->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    int result = reset_elem_text_cache(view, inner, flags);
    if (result != 0) return result;
    // Stepping by own_size instead of subtree_size enters nested elements, so text at any depth is
    // reached.
    at += inner->own_size;
  }
  return 0;
}

}  // extern "C"
