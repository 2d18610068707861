// The markup printer, the memory and view-stack reports and the time
// formatter.
#include "svgml/svgml_print.h"

#include <stdarg.h>
#include <stdlib.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_text.h"

namespace {

// PrintAttributes leaves this attribute id out of the markup.
constexpr uint32_t kDataSizeId = 26;
// The value under this id is fetched as a pointer and a size and quoted as text content. The other
// ids go through the string conversion into the shared value buffer.
constexpr uint32_t kTextBufferId = 108;
// Byte offset of a 16-bit field in a tspan element. PrintTree reads it only after the type check,
// since the offset has this meaning for that element type alone.
constexpr uint32_t kSpanBufferOffset = 106;
constexpr uint16_t kSpanUnused = 0x8000;
// Size of the handle array on the stack of PrintAttributes, passed along as the limit of the
// handle query.
constexpr int kMaxHandles = 128;
// Size of the one scratch buffer that print_svgml_to_printfile hands down the tree walk. A
// converter that answers kPruliTooLarge for it does not stop the print.
constexpr int kValueBufferSize = 1024;
// Keeps the low 20 bits of an element's type field. Compare types only after this mask, as higher
// bits would make equal types look different.
constexpr int kTagTypeMask = 0xFFFFF;

int Fail(int code) { return PRULI_REPORT(code); }

// --- Stream ---------------------------------------------------------------

void InitStream(print_stream* s, gluecontext* ctx) {
  // Zeroing leaves sink, file and memory unset, so a caller sets its destination after this call,
  // not before. A stream with none set simply drops its text on flush.
  pruli_memset(s, 0, sizeof(*s));
  s->ctx = ctx;
  s->capacity = kPrintStreamCapacity;
}

// Writes the spaces in pieces of at most 64: a count of 150 goes out as 64, 64 and 22. Zero or a
// negative count writes nothing.
int Indent(print_stream* s, int count) {
  while (count > 0) {
    static const char kSpaces[] = "                                                                ";
    int piece = count < 64 ? count : 64;
    print_file_write(s, kSpaces, piece);
    count -= piece;
  }
  return 0;
}

// The UTF-8 character at text (n bytes left): its code point and length; a
// malformed byte is taken as itself.
int DecodeUtf8(const uint8_t* text, int n, uint32_t* out) {
  // The lead byte gives the length; 0 stands for a byte that cannot start a character, such as a
  // continuation byte (0x80 to 0xBF) or 0xC0 and 0xC1.
  uint8_t c = text[0];
  int length = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  // The test against n keeps the loop below from reading past the end when a character is cut off.
  // At least 1 is returned on any path, so WriteQuoted always moves forward.
  if (length == 0 || length > n) {
    *out = c;
    return 1;
  }
  // The mask strips the length bits of the lead byte, then each following byte adds six bits. For
  // E2 82 AC: 0x2, then 0x82, then 0x20AC, with length 3.
  uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (int i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) {
      *out = c;
      return 1;
    }
    code = (code << 6) | (text[i] & 0x3Fu);
  }
  *out = code;
  return length;
}

// Writes one character so that it cannot end the quoted value or open markup: '<' goes out under
// its entity name, 0xE9 as &#xE9;. A character for which get_entity_name gives null also falls
// back to its number.
void WriteReference(print_stream* s, uint32_t code) {
  // Only the names every reader knows; other characters by number (our own
  // reader does not know every name of the entity table).
  const char* name = code == '\'' || code == '&' || code == '<' || code == '>' || code == '"'
                         ? get_entity_name(code, nullptr)
                         : nullptr;
  if (name != nullptr) {
    print_file_printf(s, "&%s;", name);
  } else {
    print_file_printf(s, "&#x%X;", static_cast<unsigned>(code));
  }
}

// A value between single quotes. Text content writes every character
// outside printable ASCII as a reference; any value writes ' & < so.
void WriteQuoted(print_stream* s, const char* text, int length, bool text_content) {
  // Plain characters are not written one by one; they gather in a run that goes out before the
  // next reference or at the end. For "a<b" that is "a", the reference for '<', then "b". A zero
  // byte ends the value even before length is reached.
  print_file_write(s, "'", 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int run = 0;  // start of the pending plain run
  int i = 0;
  while (i < length && bytes[i] != 0) {
    uint32_t code = 0;
    int n = DecodeUtf8(bytes + i, length - i, &code);
    bool plain =
        code == '\n' || (code >= 32 && code <= 127 && code != '\'' && code != '"' && code != '&' && code != '<');
    // Attribute values follow other rules than text content: double quotes and characters beyond
    // ASCII stay as they are, while a newline becomes &#xA; because tab is the only control
    // character let through.
    if (!text_content) plain = code != '\'' && code != '&' && code != '<' && (code >= 32 || code == '\t');
    if (plain) {
      i += n;
      continue;
    }
    if (i > run) print_file_write(s, text + run, i - run);
    WriteReference(s, code);
    i += n;
    // The next run starts behind the escaped character, otherwise its raw bytes would be written
    // again after the reference.
    run = i;
  }
  if (i > run) print_file_write(s, text + run, i - run);
  print_file_write(s, "'", 1);
}

// Sorts by attribute id, so the printed order does not depend on the order in which the handles
// were delivered. The ids are compared rather than subtracted, as an unsigned difference squeezed
// into an int could change sign.
int CompareHandles(const void* a, const void* b) {
  uint32_t x = get_attribute_id(*static_cast<const uint32_t*>(a));
  uint32_t y = get_attribute_id(*static_cast<const uint32_t*>(b));
  return x < y ? -1 : x > y ? 1 : 0;
}

// Tells the console about a type or id without a name. It is not an error for the print: the
// callers go on with the placeholder "UNKNOWN" in the markup.
int UnknownName(const char* what, uint32_t type) {
  console_puts("----\n");
  console_printf("PRULI: %s: 0x%04X (%d)\n", what, static_cast<unsigned>(type), static_cast<int>(type));
  console_puts("----\n");
  return 0;
}

// Prints the element's own attributes, one per line, in order of their ids. `value` is scratch
// space of kValueBufferSize bytes shared with the rest of the walk, so its content is lost at the
// next conversion. A failing read ends the print with kPruliInvalid, and what was written before
// stays in the stream.
int PrintAttributes(print_stream* s, svgml* view, uint32_t handle, int indent, char* value) {
  uint32_t handles[kMaxHandles];
  int count = 0;
  if (get_xml_elem_attribute_handles(view, handle, handles, kMaxHandles, &count, 1) != 0) return kPruliInvalid;
  qsort(handles, static_cast<size_t>(count), sizeof(handles[0]), CompareHandles);
  for (int i = 0; i < count; ++i) {
    uint32_t id = get_attribute_id(handles[i]);
    if (id == kDataSizeId || is_xml_elem_attribute_undefined(view, handle, handles[i])) continue;
    // A value a style rule gave is printed with the rule, not as the
    // element's own (read back, it would override the rule).
    uint8_t* mark = nullptr;
    uint8_t mask = 0;
    // The lookup can succeed without giving a mark, hence the null test before the bit is read.
    // The text buffer is kept out of this check and is printed whenever it is defined.
    if (id != kTextBufferId && find_styled_attribute_bit_storage(view, handle, handles[i], &mark, &mask) == 0 &&
        mark != nullptr && (*mark & mask) != 0) {
      continue;
    }
    const char* name = xml_elem_attribute_handle_to_string(view, handle, handles[i]);
    if (name == nullptr) {
      UnknownName("Unknown attribute", id);
      name = "UNKNOWN";
    }
    print_file_write(s, "\n", 1);
    Indent(s, indent);
    print_file_printf(s, " %s=", name);
    // Text goes straight from the element's storage with its size, so it may be longer than the
    // scratch buffer.
    if (id == kTextBufferId) {
      void* text = nullptr;
      uint32_t size = 0;
      if (get_xml_elem_attribute(view, handle, handles[i], &text, &size, nullptr) != 0 || text == nullptr) {
        return kPruliInvalid;
      }
      WriteQuoted(s, static_cast<const char*>(text), static_cast<int>(size), true);
      continue;
    }
    int result = get_xml_elem_attribute_as_string(view, handle, handles[i], value, kValueBufferSize);
    // A value too long for the buffer is accepted and printed as far as the buffer holds it; any
    // other failure stops the element.
    if (result != 0 && result != kPruliTooLarge) return kPruliInvalid;
    WriteQuoted(s, value, pruli_strlen(value), false);
  }
  return 0;
}

// Prints the declarations of a style element in the same form as attributes, after the element's
// own ones. A string declaration is used directly as text, the others are converted into `value`
// first.
int PrintStyle(print_stream* s, svgml* view, svgelement* style, int indent, char* value) {
  int count = get_style_declaration_count(style);
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    uint32_t datatype = 0;
    const void* data = nullptr;
    if (get_style_attribute_info(style, i, &name, &datatype, &data) != 0) return kPruliInvalid;
    const char* text = static_cast<const char*>(data);
    if (datatype != SVGML_STYLE_STRING_DATATYPE) {
      // Declarations of fixed-size values hold them in their 4-byte slot.
      const svgml_datatype* type = get_svgml_datatype((datatype >> 8) & 0x1F);
      // The lookup above takes bits 8 to 12 of the datatype as its index, so 0x0512 selects entry
      // 5. A type wider than the 4-byte slot is refused, because converting it would read beyond
      // the slot.
      if (type == nullptr || type->size > 4) return kPruliInvalid;
      int result =
          print_attribute_value(view, type, datatype, data, static_cast<int>(type->size), value, kValueBufferSize);
      if (result != 0 && result != kPruliTooLarge) return kPruliInvalid;
      text = value;
    }
    print_file_write(s, "\n", 1);
    Indent(s, indent);
    print_file_printf(s, " %s=", name);
    WriteQuoted(s, text, pruli_strlen(text), false);
  }
  return 0;
}

// Prints the elements between two offsets as siblings and calls itself for their children. An
// element's own bytes come first and its children follow up to subtree_size: with offset 100,
// own_size 40 and subtree_size 100, the children lie in 140 to 200 and the next sibling starts at
// 200.
int PrintTree(print_stream* s, svgml* view, uint32_t start, uint32_t end, int depth, char* value) {
  uint32_t offset = start;
  while (offset < end) {
    svgelement* element = get_svgml_elem_pointer(view, offset);
    // A subtree size of zero would leave the offset where it is and the loop would never end.
    if (element == nullptr || element->subtree_size == 0) return kPruliInvalid;
    uint32_t type = element->type & kTagTypeMask;
    // An unused tspan is stepped over with its whole subtree before a handle is asked for, so it
    // leaves no trace in the markup.
    if (type == SVGML_TYPE_TSPAN && svgml_detail::Read16(element, kSpanBufferOffset) == kSpanUnused) {
      offset += element->subtree_size;
      continue;
    }
    uint32_t handle = get_xml_elem_handle(view, offset);
    if (handle == 0) return kPruliInvalid;
    const char* tag = svgml_elem_type_to_tag_name(view, handle);
    if (tag == nullptr) {
      UnknownName("Unknown element type", type);
      tag = "UNKNOWN";
    }
    if (*tag == '\0') return kPruliInvalid;
    // The width argument with an empty string yields two spaces per depth level. The newline goes
    // in front of the tag rather than behind it, so the outermost level starts without a blank
    // line.
    print_file_printf(s, "%s%*s<%s", depth > 0 ? "\n" : "", 2 * depth, "", tag);
    print_file_printf(s, " ein='%d'", static_cast<int>(element->number));
    // Lines attribute names up under "ein". For "rect" at depth 1 this is 4 + 2 + 1 = 7, and the
    // space printed before the name puts it in column 8, just behind "  <rect ".
    int indent = pruli_strlen(tag) + 2 * depth + 1;
    if (PrintAttributes(s, view, handle, indent, value) != 0) return kPruliInvalid;
    element = get_svgml_elem_pointer(view, offset);  // the reads may move no bytes, but stay safe
    if (element == nullptr) return kPruliInvalid;
    if (type == SVGML_TYPE_STYLE && PrintStyle(s, view, element, indent, value) != 0) return kPruliInvalid;
    // Both sizes are copied before the recursion, so the closing tag and the step to the next
    // sibling do not need the element pointer again.
    uint32_t own = element->own_size;
    uint32_t subtree = element->subtree_size;
    // Bytes beyond the element's own size mean children, which need an open tag and a closing one;
    // without them the element closes itself.
    if (own < subtree) {
      print_file_write(s, ">", 1);
      int result = PrintTree(s, view, offset + own, offset + subtree, depth + 1, value);
      if (result != 0) return result;
      print_file_printf(s, "\n%*s</%s>", 2 * depth, "", tag);
    } else {
      print_file_write(s, "/>", 2);
    }
    offset += subtree;
  }
  return 0;
}

// Turns the zero defaults into real offsets. Start 0 means from the first element, and end 0 then
// means to the end of the view. With a start given, end 0 means just that element and its subtree:
// start 140 with a subtree of 60 gives 140 to 200. A start outside the view's elements is refused;
// a nonzero end is used as given.
bool Range(svgml* view, uint32_t* start, uint32_t* end) {
  if (*start == 0) {
    *start = view->first_offset;
    if (*end == 0) *end = view->end_offset;
    return true;
  }
  if (*start < view->first_offset || *start >= view->end_offset) return false;
  if (*end == 0) {
    const svgelement* element = get_svgml_elem_pointer(view, *start);
    if (element == nullptr) return false;
    *end = *start + element->subtree_size;
  }
  return true;
}

// --- Memory output ----------------------------------------------------------

struct MemorySink {
  // State of a growing text buffer, passed to AppendToMemory as the stream's sink_user. `length`
  // leaves out the terminator while `capacity` includes it, so length stays below capacity.
  // `failed` is never cleared: after one failure the later pieces are ignored.
  gluecontext* ctx;
  char* buffer;
  int capacity;
  int length;
  bool failed;
};

// Sink callback that print_file_flush calls with each full piece. It returns nothing, so errors
// are left in `failed`, which print_view_to_memory has to check in addition to the print result.
void AppendToMemory(void* user, const char* text, int length) {
  auto* m = static_cast<MemorySink*>(user);
  if (m->failed || length <= 0) return;
  // The terminator of the previous append must still stand at `length`. If it does not, the buffer
  // and its length no longer agree and nothing more is appended.
  if (m->buffer[m->length] != '\0') {
    m->failed = true;
    Fail(kPruliInvalid);
    return;
  }
  if (m->length + length + 1 > m->capacity) {
    // The extra 1 is for the terminator: length 10, a piece of 20 and capacity 16 lack 15 bytes.
    // The buffer grows by at least kPrintMemoryStep, so short pieces do not cause a reallocation
    // each time.
    int missing = m->length + length + 1 - m->capacity;
    int grow = missing > kPrintMemoryStep ? missing : kPrintMemoryStep;
    auto* bigger = static_cast<char*>(glueReallocMemory(m->ctx, kPrintMemoryKind, m->buffer, m->capacity + grow));
    // The result went to a local first, so on failure `m->buffer` keeps its pointer and
    // print_view_to_memory can free it.
    if (bigger == nullptr) {
      write_log_entry(__FILE__, __LINE__, kPruliNoMemory, "PRULI: Out of memory in print svgml",
                      "print_svgml_to_buffer", nullptr, kPruliNoMemory);
      m->failed = true;
      return;
    }
    m->buffer = bigger;
    m->capacity += grow;
  }
  pruli_memcpy(m->buffer + m->length, text, length);
  m->length += length;
  m->buffer[m->length] = '\0';
}

// --- Reports ----------------------------------------------------------------

struct UsageRow {
  const char* label;
  const char* tag;  // the tag name when it differs from the label
};

// Rows of the memory report in print order. The "unknown" row must stay last, because
// print_svgml_memory_usage puts elements that match no other row into the last one; new tags go in
// front of it.
const UsageRow kUsageRows[] = {
    {"a", nullptr},
    {"animate", nullptr},
    {"animateColor", nullptr},
    {"animateEnum", nullptr},
    {"animateFixed", nullptr},
    {"animateFloat", nullptr},
    {"animateLength", nullptr},
    {"animateRotate", nullptr},
    {"animateScale", nullptr},
    {"animateShort", nullptr},
    {"animateShortFixed", nullptr},
    {"animateTransform", nullptr},
    {"animateTranslate", nullptr},
    {"arc", nullptr},
    {"audio", nullptr},
    {"canvas", nullptr},
    {"circle", nullptr},
    {"defs", nullptr},
    {"feBlur-deprecated", "feBlur"},
    {"file", nullptr},
    {"filter-deprecated", "filter"},
    {"gradientArc", nullptr},
    {"gradientRect", nullptr},
    {"group", "g"},
    {"image", nullptr},
    {"keymap", nullptr},
    {"line", nullptr},
    {"link", nullptr},
    {"manifest", nullptr},
    {"mask", nullptr},
    {"path", nullptr},
    {"rect", nullptr},
    {"section", nullptr},
    {"set", nullptr},
    {"style", nullptr},
    {"svg", nullptr},
    {"symbol", nullptr},
    {"text", nullptr},
    {"textArc", nullptr},
    {"textArea", nullptr},
    {"transform", nullptr},
    {"tspan", nullptr},
    {"use", nullptr},
    {"useMask", "usemask"},
    {"var", nullptr},
    {"widget", nullptr},
    {"unknown", ""},
};
constexpr int kUsageRowCount = sizeof(kUsageRows) / sizeof(kUsageRows[0]);

// Looks up the element type of a row by its tag, or by its label when no tag is set. A name the
// parser does not know (0x80000000) becomes 0, which the report takes as having no type and hence
// no structure size.
uint32_t RowType(const UsageRow& row) {
  const char* tag = row.tag != nullptr ? row.tag : row.label;
  if (*tag == '\0') return 0;
  uint32_t type = parse_xml_elem_tag_type(tag, pruli_strlen(tag));
  return type == 0x80000000u ? 0 : type;
}

// Rounds down, so 1 of 3 gives 33 and the shares of a table may add up to less than 100. The
// product is formed in 64 bits, and an empty whole gives 0 instead of a division by zero.
int Percent(uint64_t part, uint64_t whole) { return whole == 0 ? 0 : static_cast<int>(part * 100 / whole); }
int Average(uint64_t bytes, uint64_t count) { return count == 0 ? 0 : static_cast<int>(bytes / count); }

// The path belongs to the view's record; a view without one still yields a string, so the reports
// can print it unchecked.
const char* ViewPath(svgml* view) { return view->record != nullptr ? view->record->path : ""; }

// --- Time -------------------------------------------------------------------

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Keys for the locale lookup, indexed like the short names with 0 for Sunday. The suffix keeps
// long and short forms apart, which matters for the month "May", where both would otherwise share
// one key.
const char* const kWeekdaysLong[] = {"Sunday_long",   "Monday_long", "Tuesday_long", "Wednesday_long",
                                     "Thursday_long", "Friday_long", "Saturday_long"};
// Indexed by the month field, which counts from 0; the numeric conversions add 1 to it instead.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthsLong[] = {"January_long",   "February_long", "March_long",    "April_long",
                                   "May_long",       "June_long",     "July_long",     "August_long",
                                   "September_long", "October_long",  "November_long", "December_long"};

// Output position shared by the nested calls of Format, so a locale's pattern continues where the
// outer one stopped. `position` stays below `capacity`, which leaves a byte for the terminator.
// Once `full` is set, further writes are refused and the whole result counts as failed.
struct TimeWriter {
  gluecontext* ctx;
  char* out;
  int capacity;
  int position;
  bool full;

  int Room() const { return capacity - position; }

  // Writes the formatted piece; false (and full) when it did not fit.
  bool Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (full) return false;
    va_list arguments;
    va_start(arguments, format);
    int n = pruli_vsnprintf(out + position, static_cast<size_t>(Room()), format, arguments);
    va_end(arguments);
    // A result equal to the room fails too, as the terminator needs a byte: with 4 bytes left
    // "abc" fits and "abcd" does not. The position is left alone, so a cut piece is never counted.
    if (n < 0 || n >= Room()) {
      full = true;
      return false;
    }
    position += n;
    return true;
  }

  // Falls back to the key itself when the locale has no text for it.
  const char* Localised(const char* key) {
    const char* text = glueGetLocaleString(ctx, key, pruli_strlen(key));
    return text != nullptr ? text : key;
  }

  // An index outside the table prints "?" rather than reading past its end, so odd time fields
  // cannot break the lookup.
  bool Name(const char* const* table, int count, int index) {
    return Put("%s", index >= 0 && index < count ? Localised(table[index]) : "?");
  }

  // `natural` picks the form used without a flag, while `padding` and `width` come from the
  // pattern; see snprintf_with_padding. The same room rule as in Put applies.
  bool Number(int value, int natural, int padding, int width) {
    if (full) return false;
    int n = snprintf_with_padding(out + position, Room(), value, natural, padding, width);
    if (n < 0 || n >= Room()) {
      full = true;
      return false;
    }
    position += n;
    return true;
  }
};

// Maps 0 to 12 and 13 to 1, while 12 stays 12, as a 12-hour clock has no hour 0.
int Hour12(int hour) {
  int h = hour % 12;
  return h == 0 ? 12 : h;
}

// Declared ahead because Format and FormatLocalised call each other for %x and %X.
int Format(TimeWriter& w, svgml* view, const char* pattern, const print_time_fields* t, int level);

int FormatLocalised(TimeWriter& w, svgml* view, const char* key, const char* fallback, const print_time_fields* t,
                    int level) {
  const char* text = glueGetLocaleString(w.ctx, key, pruli_strlen(key));
  // A lookup that hands back the key counts as no translation. The level limit ends patterns that
  // refer to themselves: if a locale's date format contains %x, levels 0 and 1 use it, and level 2
  // takes the fallback. The fallbacks contain neither %x nor %X, so the recursion stops there.
  const char* pattern = text != nullptr && pruli_strcmp(text, key) != 0 && level < 2 ? text : fallback;
  return Format(w, view, pattern, t, level + 1);
}

// Expands a pattern piece by piece. After '%' come an optional flag, a width, then O or E, and
// last the conversion letter. A full buffer ends the loop but still returns 0, so the caller must
// look at `w.full` as well.
int Format(TimeWriter& w, svgml* view, const char* pattern, const print_time_fields* t, int level) {
  for (const char* p = pattern; *p != '\0' && !w.full; ++p) {
    if (*p != '%') {
      w.Put("%c", *p);
      continue;
    }
    ++p;
    int padding = 0;
    // Only one flag is taken, and a leading 0 is the flag rather than part of the width: "%05d"
    // has flag '0' and width 5.
    if (*p == '-' || *p == '0' || *p == '_') padding = *p++;
    int width = -1;
    while (*p >= '0' && *p <= '9') {
      // Here -1 means that no width was given, which differs from a width of 0. The cap below
      // keeps a long row of digits from overflowing the int.
      width = (width < 0 ? 0 : width * 10) + (*p - '0');
      if (width > 100000) width = 100000;
      ++p;
    }
    // A field as wide as the remaining room could not fit with its terminator, so the pattern is
    // refused before anything is formatted.
    if (width >= 0 && width >= w.Room()) return PRULI_REPORT(kPruliInvalid);
    // The O modifier is accepted without effect. E matters only to %x and %X, so "%Ey" prints the
    // same as "%y".
    if (*p == 'O') ++p;
    bool alternative = false;
    if (*p == 'E') {
      alternative = true;
      ++p;
    }
    // The field counts from 1900, so 125 stands for 2025.
    int year = t->years + 1900;
    switch (*p) {
      // The pattern ended inside a conversion, so a single '%' is written. It must return here, as
      // the loop's increment would step past the terminator.
      case '\0':
        w.Put("%%");
        return 0;
      case '%':
        w.Put("%%");
        break;
      case 'a':
        w.Name(kWeekdays, 7, t->weekday);
        break;
      case 'A':
        w.Name(kWeekdaysLong, 7, t->weekday);
        break;
      case 'b':
      case 'h':
        w.Name(kMonths, 12, t->month);
        break;
      case 'B':
        w.Name(kMonthsLong, 12, t->month);
        break;
      case 'c':
        w.Put("%s %s %2d %02d:%02d:%02d %04d",
              t->weekday >= 0 && t->weekday < 7 ? w.Localised(kWeekdays[t->weekday]) : "?",
              t->month >= 0 && t->month < 12 ? w.Localised(kMonths[t->month]) : "?", t->day, t->hours, t->minutes,
              t->seconds, year);
        break;
      case 'C':
        w.Number(year / 100, 2, padding, width);
        break;
      case 'd':
        w.Number(t->day, 2, padding, width);
        break;
      case 'D':
        w.Put("%02d/%02d/%02d", t->month + 1, t->day, year % 100);
        break;
      case 'e':
        w.Number(t->day, 1, padding, width);
        break;
      case 'F':
        w.Put("%04d-%02d-%02d", year, t->month + 1, t->day);
        break;
      case 'H':
        w.Number(t->hours, 2, padding, width);
        break;
      case 'I':
        w.Number(Hour12(t->hours), 2, padding, width);
        break;
      case 'j':
        // The day of the year counts from 0, so January 1 prints as 001.
        w.Number(t->yearday + 1, 3, padding, width);
        break;
      case 'k':
        w.Number(t->hours, 1, padding, width);
        break;
      case 'l':
        w.Number(Hour12(t->hours), 1, padding, width);
        break;
      case 'm':
        w.Number(t->month + 1, 2, padding, width);
        break;
      case 'M':
        w.Number(t->minutes, 2, padding, width);
        break;
      case 'n':
        w.Put("\n");
        break;
      case 'p':
        w.Put("%s", w.Localised(t->hours > 11 ? "PM" : "AM"));
        break;
      case 'r':
        w.Put("%02d:%02d:%02d %s", Hour12(t->hours), t->minutes, t->seconds, w.Localised(t->hours > 11 ? "PM" : "AM"));
        break;
      case 'R':
        w.Put("%02d:%02d", t->hours, t->minutes);
        break;
      case 'S':
        w.Number(t->seconds, 2, padding, width);
        break;
      case 't':
        w.Put("\t");
        break;
      case 'T':
        w.Put("%02d:%02d:%02d", t->hours, t->minutes, t->seconds);
        break;
      case 'u':
        // %u numbers the week from Monday as 1 to Sunday as 7, while %w below keeps Sunday as 0.
        w.Number(t->weekday == 0 ? 7 : t->weekday, 0, padding, width);
        break;
      case 'w':
        w.Number(t->weekday, 0, padding, width);
        break;
      case 'x': {
        int result = alternative ? FormatLocalised(w, view, "~LOCALE_DATE_FORMAT_ALTERNATIVE", "%b %d", t, level)
                                 : FormatLocalised(w, view, "~LOCALE_DATE_FORMAT", "%D", t, level);
        if (result != 0) return result;
        break;
      }
      case 'X': {
        int result = alternative ? FormatLocalised(w, view, "~LOCALE_TIME_FORMAT_ALTERNATIVE", "%R", t, level)
                                 : FormatLocalised(w, view, "~LOCALE_TIME_FORMAT", "%T", t, level);
        if (result != 0) return result;
        break;
      }
      case 'y':
        w.Number(year % 100, 2, padding, width);
        break;
      case 'Y':
        w.Number(year, 4, padding, width);
        break;
      default:
        // An unknown conversion is written back with its '%', but a flag or width is lost: "%-5q"
        // gives "%q".
        w.Put("%%%c", *p);
        break;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// Hands the buffered text to whichever destinations are set, then empties the buffer. Results of
// the destinations are not passed on, so 0 only says that the stream itself was valid.
int print_file_flush(print_stream* s) {
  if (s == nullptr) return kPruliInvalid;
  if (s->length == 0) return 0;
  if (s->sink != nullptr) s->sink(s->sink_user, s->buffer, s->length);
  if (s->file != nullptr) fwrite(s->buffer, 1, static_cast<size_t>(s->length), s->file);
  if (s->memory != nullptr && s->memory_capacity > 0) {
    // One byte stays reserved for the terminator, and text beyond the room is dropped. With
    // capacity 10 and position 7 there is room for 2, so a flush of 5 bytes copies 2 and later
    // ones copy none.
    int room = s->memory_capacity - 1 - s->memory_position;
    int piece = s->length < room ? s->length : room;
    if (piece > 0) {
      pruli_memcpy(s->memory + s->memory_position, s->buffer, piece);
      s->memory_position += piece;
    }
    s->memory[s->memory_position] = '\0';
  }
  s->length = 0;
  return 0;
}

int print_file_printf(print_stream* s, const char* format, ...) {
  if (s == nullptr || format == nullptr) return kPruliInvalid;
  // Flushing at three quarters full makes it likely that the piece fits at the first attempt and
  // need not be formatted twice.
  if (s->length >= s->capacity * 3 / 4) print_file_flush(s);
  va_list arguments;
  va_start(arguments, format);
  int free_space = s->capacity - s->length;
  int n = pruli_vsnprintf_without_locale(s->buffer + s->length, static_cast<size_t>(free_space), format, arguments);
  va_end(arguments);
  if (n < 0) return kPruliInvalid;
  if (n < free_space) {
    s->length += n;
    return 0;
  }
  // The first attempt left a cut piece behind the counted text. `length` was not advanced, so the
  // flush sends only the earlier text and the piece is formatted again from the start of the
  // buffer.
  s->buffer[s->length] = '\0';
  print_file_flush(s);
  if (n >= s->capacity) return kPruliTooLarge;  // a piece longer than the buffer
  // The first formatting used up the argument list, so it has to be started anew.
  va_start(arguments, format);
  pruli_vsnprintf_without_locale(s->buffer, static_cast<size_t>(s->capacity), format, arguments);
  va_end(arguments);
  s->length = n;
  return 0;
}

// Takes text of any length by splitting it over several flushes, unlike print_file_printf, whose
// pieces must fit the buffer. The capacity must be at least 2: one byte is held back for the
// terminator, and without room after a flush the loop could not advance.
int print_file_write(print_stream* s, const char* text, int length) {
  if (s == nullptr || text == nullptr || length < 0) return kPruliInvalid;
  while (length > 0) {
    int room = s->capacity - 1 - s->length;
    if (room <= 0) {
      print_file_flush(s);
      continue;
    }
    int piece = length < room ? length : room;
    pruli_memcpy(s->buffer + s->length, text, piece);
    s->length += piece;
    s->buffer[s->length] = '\0';
    text += piece;
    length -= piece;
  }
  return 0;
}

// Common path of the print functions, whichever destination the stream has. A missing stream, view
// or record, or a view that is not loaded, prints nothing and counts as success.
int print_svgml_to_printfile(print_stream* s, svgml* view, uint32_t start, uint32_t end, int depth) {
  if (s == nullptr || view == nullptr || view->record == nullptr) return 0;
  if ((view->state_flags & SVGML_STATE_LOADED) == 0) return 0;
  if (!Range(view, &start, &end)) return Fail(kPruliInvalid);
  char value[kValueBufferSize];
  value[0] = '\0';
  // The handle stack is opened around the whole walk and closed by its mark on success and failure
  // alike, so no temporary handles of the print outlive it.
  uint32_t mark = create_temporary_handle_stack(view->ctx);
  int result = PrintTree(s, view, start, end, depth, value);
  delete_temporary_handle_stack(view->ctx, mark);
  // Runs even after a failed walk, so the markup printed up to the fault still reaches the
  // destination. The flush is also needed because the callers keep their streams on the stack and
  // do not flush themselves.
  print_file_write(s, "\n", 1);
  print_file_flush(s);
  if (result != 0) return Fail(result);
  return 0;
}

int print_svgml(FILE* file, svgml* view, uint32_t start, uint32_t end, int depth) {
  if (view == nullptr) return Fail(kPruliInvalid);
  print_stream s;
  InitStream(&s, view->ctx);
  s.file = file;
  return print_svgml_to_printfile(&s, view, start, end, depth);
}

// Returns 0 or an error code, not the length. Markup longer than the buffer is cut and terminated,
// and that does not count as an error.
int snprint_svgml(char* buffer, int capacity, svgml* view, uint32_t start, uint32_t end, int depth) {
  if (buffer == nullptr || capacity < 1 || view == nullptr) return Fail(kPruliInvalid);
  // Leaves a valid empty text when nothing gets printed, for example for a view that is not
  // loaded.
  buffer[0] = '\0';
  print_stream s;
  InitStream(&s, view->ctx);
  s.memory = buffer;
  s.memory_capacity = capacity;
  return print_svgml_to_printfile(&s, view, start, end, depth);
}

// On success the caller owns the text and frees it with glueFreeMemory on the view's context. Null
// means failure; a view that is not loaded gives an empty text with length 0. Any failure sets the
// length to 0.
char* print_view_to_memory(svgml* view, uint32_t start, uint32_t end, int* out_length) {
  if (out_length != nullptr) *out_length = 0;
  if (view == nullptr) {
    Fail(kPruliInvalid);
    return nullptr;
  }
  MemorySink m{view->ctx, nullptr, kPrintMemoryStep, 0, false};
  m.buffer = static_cast<char*>(glueAllocMemory(view->ctx, kPrintMemoryKind, kPrintMemoryStep));
  if (m.buffer == nullptr) {
    write_log_entry(__FILE__, __LINE__, kPruliNoMemory, "PRULI: Out of memory in print svgml", "print_view_to_memory",
                    nullptr, kPruliNoMemory);
    Fail(kPruliNoMemory);
    return nullptr;
  }
  m.buffer[0] = '\0';
  print_stream s;
  InitStream(&s, view->ctx);
  s.sink = AppendToMemory;
  s.sink_user = &m;
  int result = print_svgml_to_printfile(&s, view, start, end, 0);
  // Both checks are needed: the sink cannot report through the print result, and a broken tree
  // does not set `failed`.
  if (m.failed || result != 0) {
    glueFreeMemory(view->ctx, m.buffer);
    return nullptr;
  }
  if (out_length != nullptr) *out_length = m.length;
  return m.buffer;
}

// Prints the range line by line, to the console when the file is null or stdout. The line breaks
// in the text are overwritten with terminators, which is fine because the copy belongs to this
// function.
int print_view_offset_range(svgml* view, uint32_t start, uint32_t end, FILE* file) {
  int length = 0;
  char* text = print_view_to_memory(view, start, end, &length);
  if (text == nullptr) return kPruliInvalid;
  char* line = text;
  while (*line != '\0') {
    char* next = pruli_strchr(line, '\n');
    if (next != nullptr) *next = '\0';
    if (file != nullptr && file != stdout) {
      fprintf(file, "%s\n", line);
    } else {
      console_puts(line);
      console_puts("\n");
    }
    // Covers a last line without a line break. When the text ends with one, `line` lands on the
    // terminator instead and the loop ends without an extra blank line.
    if (next == nullptr) break;
    line = next + 1;
  }
  glueFreeMemory(view->ctx, text);
  return 0;
}

int print_view_line_range(svgml* view, int first_line, int line_count, int numbered) {
  int length = 0;
  char* text = print_view_to_memory(view, 0, 0, &length);
  if (text == nullptr) return kPruliInvalid;
  if (first_line < 2) first_line = 1;
  const char* path = ViewPath(view);
  if (line_count > 0) {
    console_printf("PRULI: print view %s (%d lines starting from %d)\n", path, line_count, first_line);
  } else {
    console_printf("PRULI: print view %s (starting from line %d)\n", path, first_line);
  }
  int total = 0;
  // Lines are counted before the loop below, since that loop replaces the line breaks.
  for (int i = 0; i < length; ++i) {
    if (text[i] == '\n') ++total;
  }
  if (length > 0 && text[length - 1] != '\n') ++total;
  int number = 1;
  int printed = 0;
  int last = 0;
  char* line = text;
  while (*line != '\0') {
    char* next = pruli_strchr(line, '\n');
    if (next != nullptr) *next = '\0';
    if (number >= first_line && (line_count <= 0 || printed < line_count)) {
      if (numbered) {
        char prefix[16];
        pruli_snprintf_without_locale(prefix, sizeof(prefix), "% 5d|", number);
        console_puts(prefix);
      }
      console_puts(line);
      console_puts("\n");
      ++printed;
      last = number;
    }
    // Lines outside the range are still counted, so the numbers shown are those of the whole view.
    ++number;
    if (next == nullptr) break;
    line = next + 1;
  }
  // `last` equals `total` only when the final line was printed, or when there are no lines at all.
  // The closing message then speaks of the view, otherwise of a range.
  console_printf("PRULI: end of %s: %s (has total %d lines)\n", last == total ? "view" : "printing range for", path,
                 total);
  glueFreeMemory(view->ctx, text);
  return 0;
}

int print_svgml_memory_usage(svgml* view) {
  if (view == nullptr || view->record == nullptr) return Fail(kPruliInvalid);
  uint64_t counts[kUsageRowCount] = {};
  uint64_t bytes[kUsageRowCount] = {};
  uint32_t types[kUsageRowCount];
  // The types are looked up once up front, so the element loop compares numbers instead of parsing
  // tag names for each element.
  for (int r = 0; r < kUsageRowCount; ++r) types[r] = RowType(kUsageRows[r]);
  uint64_t element_count = 0, element_bytes = 0;
  // Stepping by own_size visits nested elements too and counts no byte twice. The fragment loop
  // further down steps by subtree_size and so stops only at the top level. With own size 40 and
  // subtree size 100 at offset 100, this loop goes on at 140, that one at 200.
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = get_svgml_elem_pointer(view, at);
    if (element == nullptr || element->own_size == 0) return Fail(kPruliInvalid);
    uint32_t type = element->type & kTagTypeMask;
    // Starts on the catch-all row, which stays chosen when no tag matches.
    int row = kUsageRowCount - 1;
    for (int r = 0; r < kUsageRowCount - 1; ++r) {
      if (types[r] == type) {
        row = r;
        break;
      }
    }
    ++counts[row];
    bytes[row] += element->own_size;
    ++element_count;
    element_bytes += element->own_size;
    at += element->own_size;
  }
  svgml_name_statistics names{};
  if (count_name_buffer_statistics(view, &names) != 0) return Fail(kPruliInvalid);
  const char* path = ViewPath(view);
  console_puts("\n");
  console_printf("%42s: Element offsets %u .. %u\n", path, static_cast<unsigned>(view->first_offset),
                 static_cast<unsigned>(view->end_offset));
  console_puts("\n");
  console_printf("%42s:            offsets,    size\n", "top-level fragments");
  uint32_t span = view->end_offset - view->first_offset;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = get_svgml_elem_pointer(view, at);
    if (element == nullptr || element->subtree_size == 0) return Fail(kPruliInvalid);
    // Id 0 means the element has no name, so no lookup is made.
    const char* id = element->id != 0 ? get_svgml_name(view, element->id) : nullptr;
    console_printf("%42s: %7u .. %7u, %7u (%2u%%)\n", id != nullptr ? id : "<unnamed>", static_cast<unsigned>(at),
                   static_cast<unsigned>(at + element->subtree_size), static_cast<unsigned>(element->subtree_size),
                   static_cast<unsigned>(Percent(element->subtree_size, span)));
    at += element->subtree_size;
  }
  uint64_t ram = names.ram_used;
  // The total covers elements and names in RAM only. Names in ROM get a row of their own below but
  // a share of 0.
  uint64_t total = element_bytes + ram;
  uint64_t all_count = element_count + names.ram_names;
  console_puts("\n");
  console_printf("%42s: %6d * %4d = %8d %3d%%\n", "total size of elements and strings in RAM",
                 static_cast<int>(all_count), Average(total, all_count), static_cast<int>(total), 100);
  console_printf("%42s: %6d * %4d = %8d %3d%%\n", "elements in the SVG buffers", static_cast<int>(element_count),
                 Average(element_bytes, element_count), static_cast<int>(element_bytes), Percent(element_bytes, total));
  console_printf("%42s: %6d * %4d = %8d %3d%%\n", "strings in the RAM name buffer", static_cast<int>(names.ram_names),
                 Average(ram, names.ram_names), static_cast<int>(ram), Percent(ram, total));
  console_printf("%42s: %6d * %4d = %8d %3d%%\n", "strings in the ROM name buffer", static_cast<int>(names.rom_names),
                 Average(names.rom_size, names.rom_names), static_cast<int>(names.rom_size), 0);
  for (int r = 0; r < kUsageRowCount; ++r) {
    // For a type the view does not use, the average column shows the size of its structure
    // instead, or 0 when the row has no type.
    int average = counts[r] == 0 ? static_cast<int>(types[r] != 0 ? get_svgelem_struct_size_for_type(types[r]) : 0)
                                 : Average(bytes[r], counts[r]);
    console_printf("%42s: %6d * %4d = %8d %3d%%\n", kUsageRows[r].label, static_cast<int>(counts[r]), average,
                   static_cast<int>(bytes[r]), Percent(bytes[r], total));
  }
  console_puts("\n");
  return 0;
}

int get_svgml_state_as_string(svgml* view, char* buffer, int capacity) {
  if (view == nullptr || buffer == nullptr || capacity < 1) return Fail(kPruliInvalid);
  struct Flag {
    uint32_t bit;
    const char* text;
  };
  // One column per flag in fixed order, with "-" for a clear bit, so 0x10000 and 0x40000 together
  // start with "r-m". Position matters: "a" occurs twice for different bits.
  static const Flag kLetters[] = {{0x10000, "r"},  {0x20000, "w"},   {0x40000, "m"},  {0x80000, "a"},
                                  {0x100000, "d"}, {0x400000, "e"},  {0x200000, "o"}, {0x400, "h"},
                                  {0x800000, "c"}, {0x1000000, "a"}, {0x800, "C"},    {0x1000, "A"}};
  // Tested against load_flags, not state_flags. Some bit values appear in both words, so the
  // tables must not be merged.
  static const Flag kLoad[] = {{0x1, " IV"},  {0x2, " DF"},  {0x4, " RO"},       {0x8, " NB"},    {0x10, " CB"},
                               {0x20, " NL"}, {0x40, " DO"}, {0x1000000, " NC"}, {0x10000, " DL"}};
  static const Flag kState[] = {{0x2, " RB"},  {0x4, " RX"},   {0x10, " PR"}, {0x20, " RR"},
                                {0x40, " CO"}, {0x100, " UL"}, {0x200, " FI"}};
  buffer[0] = '\0';
  // Remembers a cut while the remaining flags are still tried, so the caller gets as much text as
  // fits along with kPruliTooLarge. With all flags set the text takes 12 + 27 + 21 = 60
  // characters, well within the 96 bytes the callers here provide.
  int full = 0;
  for (const Flag& f : kLetters)
    full |= pruli_strlcat(buffer, (view->state_flags & f.bit) ? f.text : "-", capacity) >= capacity;
  for (const Flag& f : kLoad) {
    if (view->load_flags & f.bit) full |= pruli_strlcat(buffer, f.text, capacity) >= capacity;
  }
  for (const Flag& f : kState) {
    if (view->state_flags & f.bit) full |= pruli_strlcat(buffer, f.text, capacity) >= capacity;
  }
  return full ? Fail(kPruliTooLarge) : 0;
}

// Prints one line for this view alone; the RAM size is the sum of the four figures delivered by
// the memory count.
int print_svgml_state(svgml* view) {
  if (view == nullptr) return Fail(kPruliInvalid);
  uint32_t sizes[4] = {};
  calculate_memory_used_by_svgml(view, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
  char state[96];
  get_svgml_state_as_string(view, state, sizeof(state));
  console_printf("%40s, RAM size: %8d, State: %s\n", ViewPath(view),
                 static_cast<int>(sizes[0] + sizes[1] + sizes[2] + sizes[3]), state);
  return 0;
}

// Any view of the stack will do: the walk first follows `next` to its end and then goes back
// through `prev`, one line per view.
int print_svgml_stack(svgml* view) {
  if (view == nullptr) return Fail(kPruliInvalid);
  while (view->next != nullptr) view = view->next;
  console_puts(
      "                             Path                             Strings        XML        Sum "
      "   Total  State\n");
  int64_t total = 0;
  for (svgml* v = view; v != nullptr; v = v->prev) {
    uint32_t own = 0, names = 0, descriptors = 0, data = 0;
    int xml = 0;
    if (calculate_memory_used_by_svgml(v, &own, &names, &descriptors, &data) == 0) {
      xml = static_cast<int>(own + descriptors + data);
    } else {
      // A view that cannot be measured is reported and shown with 0 for its XML, and the rest of
      // the stack is still printed.
      Fail(kPruliInvalid);
    }
    // Name memory is taken from the record for the Strings column, so the `names` figure from the
    // count above is not added to the XML sum.
    int strings = static_cast<int>(v->record != nullptr ? v->record->names.ram_used : 0);
    int sum = strings + xml;
    // Running total over the views printed so far: sums of 300 and 200 show totals of 300 and 500.
    total += sum;
    char state[96];
    get_svgml_state_as_string(v, state, sizeof(state));
    console_printf("%60s %8d + %8d = %8d %8d  %s\n", ViewPath(v), strings, xml, sum, static_cast<int>(total), state);
  }
  return 0;
}

// Formats a number for a time pattern. `natural` is an index into the tables below, not a width.
// With value 7 and natural 2, no flag gives "07", '-' gives "7" and '_' gives " 7".
int snprintf_with_padding(char* output, int capacity, int value, int natural, int padding, int width) {
  if (output == nullptr || capacity < 1 || natural < 0 || natural > 4) return Fail(kPruliInvalid);
  static const char* const kNatural[] = {"%d", "%2d", "%02d", "%03d", "%04d"};
  static const char* const kSpaces[] = {"%d", "%2d", "%2d", "%3d", "%4d"};
  static const char* const kZeros[] = {"%0d", "%02d", "%02d", "%03d", "%04d"};
  const char* format = padding == '-'   ? "%d"
                       : padding == '_' ? kSpaces[natural]
                       : padding == '0' ? kZeros[natural]
                                        : kNatural[natural];
  char custom[16];
  // A width counts only together with '_' or '0': '0' with width 5 builds "%05d" and prints 7 as
  // "00007", while without a flag the width is ignored.
  if ((padding == '_' || padding == '0') && width >= 0) {
    char digits[16];
    int n = pruli_snprintf_without_locale(digits, sizeof(digits), "%d", width);
    // Allows widths of up to six digits, which covers the cap of 100000 in Format and keeps the
    // built format well inside `custom`.
    if (n + 1 > 7) return Fail(kPruliInvalid);
    pruli_snprintf_without_locale(custom, sizeof(custom), "%%%s%sd", padding == '0' ? "0" : "", digits);
    format = custom;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is chosen at run time, so the compiler cannot check it and its warning is turned
  // off for this call only. It holds a single integer conversion in each case.
  return pruli_snprintf(output, static_cast<size_t>(capacity), format, value);
#pragma GCC diagnostic pop
}

int print_strftime(svgml* view, char* output, int capacity, const char* pattern, const print_time_fields* time) {
  if (view == nullptr || view->ctx == nullptr || time == nullptr || pattern == nullptr || output == nullptr ||
      capacity < 1) {
    Fail(kPruliInvalid);
    return 0;
  }
  TimeWriter w{view->ctx, output, capacity, 0, false};
  output[0] = '\0';
  int result = Format(w, view, pattern, time, 0);
  if (result != 0) return result;
  // Text that did not fit counts as a whole as failed, so the buffer's content is not to be used
  // after a 0. A pattern that expands to nothing returns 0 as well.
  if (w.full) return 0;
  output[w.position] = '\0';
  return w.position;
}

}  // extern "C"
