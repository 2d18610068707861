// Text content of text elements: storing the text, growing and shrinking
// the record with it.
#include "svgml/svgml_text_elem.h"

#include <string.h>

#include "glue/glue_host_bridge.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_text.h"

using namespace svgml_detail;

namespace {

constexpr uint32_t kLengthOffset = 108;
constexpr uint32_t kCapacityOffset = 166;
constexpr uint32_t kOverflowOffset = 177;
constexpr uint32_t kFlagsOffset = 178;
constexpr int kMaxCapacity = 32767;

uint32_t RecordSize(uint32_t offset, int capacity) {
  uint32_t size = offset + static_cast<uint32_t>(capacity) + (capacity < 2 ? 1u : 0u);
  return (size + 3u) & ~3u;
}

void LogTooLong(svgml* view, const char* text, uint16_t id_name) {
  const char* id = id_name > SVGML_NAME_NONE ? get_svgml_name(view, id_name) : nullptr;
  glueWriteLogEntry(view->record->path, get_parsed_line_number(view), kPruliTooLarge, "Too long string", text, id);
}

}  // namespace

extern "C" {

uint32_t get_text_buffer_offset(uint32_t type) {
  switch (type & 0x3F) {
    case 29: return 200;  // text
    case 30: return 226;  // textArc
    case 31:
    case 32: return 198;  // textArea
    default: return 0;
  }
}

int resize_text_elem(svgml* view, uint32_t handle, int capacity) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr || capacity < 1 || capacity > kMaxCapacity) return SVGML_FAIL(kPruliInvalid);
  uint32_t offset = get_text_buffer_offset(TagType(element));
  if (offset == 0) return SVGML_FAIL(kPruliInvalid);
  int length = Read16(element, kLengthOffset);
  int old_capacity = Read16(element, kCapacityOffset);
  if (length >= capacity) LogTooLong(view, reinterpret_cast<const char*>(element) + offset, 0);
  uint32_t size = RecordSize(offset, capacity);
  if (size != element->own_size) {
    if (resize_xml_elem_in_svgml_buffer(view, handle, size) != 0) return SVGML_FAIL(kPruliInvalid);
    element = get_svgelem(view, handle, nullptr);
    if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  char* buffer = reinterpret_cast<char*>(element) + offset;
  if (capacity < old_capacity) {
    Write16(element, kCapacityOffset, static_cast<uint16_t>(capacity));
    bool undefined = buffer[0] == '\0' && buffer[1] == '\1';
    if (!undefined) {
      verify_text_length_and_encoding(view, buffer, &length, capacity, Read8(element, kOverflowOffset), 0);
      Write16(element, kLengthOffset, static_cast<uint16_t>(length));
    }
  } else {
    // An undefined text keeps its marker in the old bytes.
    uint32_t keep = old_capacity < 2 ? 2u : static_cast<uint32_t>(old_capacity);
    uint32_t end = element->own_size - offset;
    if (keep < end) memset(buffer + keep, 0, end - keep);
    Write16(element, kCapacityOffset, static_cast<uint16_t>(capacity));
  }
  return 0;
}

int set_text_buffer_attribute(svgml* view, uint32_t handle, const char* text, int length, uint16_t id_name,
                              int* out_changed) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  if (element == nullptr || length >= kSvgmlTextMaxLength) return SVGML_FAIL(kPruliInvalid);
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
    buffer[1] = '\1';
    Write16(element, kLengthOffset, 0);
    if (out_changed != nullptr) *out_changed = changed;
    return 0;
  }
  if (length < 0) length = 0;
  if (length != old_length || memcmp(buffer, text, static_cast<size_t>(length)) != 0) changed = 1;
  Write8(element, kFlagsOffset, static_cast<uint8_t>(Read8(element, kFlagsOffset) & ~1u));
  // "__" at the start stands for a literal "_".
  if (length >= 2 && text[0] == '_' && text[1] == '_') {
    text++;
    length--;
  }
  int capacity = Read16(element, kCapacityOffset);
  int result = 0;
  if (length >= capacity) {
    if ((view->state_flags & SVGML_STATE_EDITABLE) != 0) {
      if (resize_text_elem(view, handle, length + 1) != 0) return SVGML_FAIL(kPruliInvalid);
      element = get_svgelem(view, handle, nullptr);
      buffer = reinterpret_cast<char*>(element) + offset;
      capacity = Read16(element, kCapacityOffset);
    } else {
      if (Read8(element, kOverflowOffset) != 81 /* "ignore" */) LogTooLong(view, text, id_name);
      result = kPruliTooLarge;
    }
  }
  if (length == 0) {
    buffer[0] = '\0';
    buffer[1] = '\0';
    Write16(element, kLengthOffset, 0);
  } else {
    int copy = length < capacity ? length : capacity;
    memmove(buffer, text, static_cast<size_t>(copy));
    int kept = length;
    int check = verify_text_length_and_encoding(view, buffer, &kept, capacity, Read8(element, kOverflowOffset),
                                                id_name);
    if (result == 0) result = check;
    // Character references are decoded in place while the markup is read.
    if ((view->state_flags & SVGML_STATE_READING) != 0 && memchr(buffer, '&', static_cast<size_t>(kept)) != nullptr) {
      kept = parse_xml_text(view, 0, 0, buffer, capacity, buffer, kept);
      if (kept < 0) return SVGML_FAIL(kPruliInvalid);
    }
    Write16(element, kLengthOffset, static_cast<uint16_t>(kept));
  }
  if (out_changed != nullptr) *out_changed = changed;
  return result;
}

}  // extern "C"
